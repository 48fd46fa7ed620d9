# Model sets written by tools/generate_models.py (Debian's python3-onnx, hence /usr/bin/python3).
# wendra_model_set(<kind>) defines the target models_<kind> and the variable WENDRA_MODELS_<KIND>
# with the generated models directory (onnx/ and voice_styles/ inside it).
set(WENDRA_PYTHON /usr/bin/python3 CACHE FILEPATH "Python interpreter that imports onnx and numpy")

function(wendra_model_set kind)
  string(TOUPPER "${kind}" upper)
  set(out "${CMAKE_BINARY_DIR}/models/${kind}")
  set(stamp "${out}.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${WENDRA_PYTHON}" "${PROJECT_SOURCE_DIR}/tools/generate_models.py" --kind "${kind}" --out "${out}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS "${PROJECT_SOURCE_DIR}/tools/generate_models.py"
    COMMENT "Generating the ${kind} model set"
    VERBATIM)
  add_custom_target(models_${kind} DEPENDS "${stamp}")
  set(WENDRA_MODELS_${upper} "${out}" PARENT_SCOPE)
endfunction()

wendra_model_set(fixture)
# The demo voice: every file at the download list's size (sparse on disk), so it can stand in for
# the downloaded models; its own test and `wendra speak --models` use it.
wendra_model_set(demo)
# Realistic dimensions and random weights for benchmarks only. Nothing depends on models_bench, so
# neither the default build nor the tests generate it: `cmake --build BUILD --target models_bench`.
wendra_model_set(bench)
