# bash completion for wendra: commands, their options, voice names and language codes (asked of
# the program being completed, so they always match it).

_wendra_list() {
  # First column of `wendra voices` or `wendra languages`.
  "$1" "$2" 2>/dev/null | cut -f1
}

_wendra() {
  local cur prev words cword
  _init_completion || return

  local program=${words[0]}
  local commands="speak text normalize chunks download check voices languages help"
  if ((cword == 1)); then
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi

  local command=${words[1]}
  case $prev in
    -v | --voice)
      COMPREPLY=($(compgen -W "$(_wendra_list "$program" voices)" -- "$cur"))
      return
      ;;
    -l | --language)
      COMPREPLY=($(compgen -W "$(_wendra_list "$program" languages)" -- "$cur"))
      return
      ;;
    -o | --output)
      _filedir '@(wav|flac|opus|ogg|mp3)'
      return
      ;;
    -f | --file)
      _filedir '@(txt|text|md|markdown|html|htm|xhtml|pdf|epub)'
      return
      ;;
    --models)
      _filedir -d
      return
      ;;
    -s | --speed | -q | --steps | --max | --base-url)
      return  # a value of the user's own
      ;;
  esac

  if [[ $command == text && $cur != -* ]]; then
    _filedir '@(txt|text|md|markdown|html|htm|xhtml|pdf|epub)'
    return
  fi

  local options
  case $command in
    speak) options="-v --voice -l --language -s --speed -q --steps -o --output -f --file --models --verbose --help" ;;
    text) options="--help" ;;
    normalize) options="-l --language --help" ;;
    chunks) options="-l --language --max --help" ;;
    download) options="--base-url --help" ;;
    check | voices | languages) options="--help" ;;
    help)
      ((cword == 2)) && COMPREPLY=($(compgen -W "${commands% help}" -- "$cur"))
      return
      ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  fi
}

complete -F _wendra wendra
