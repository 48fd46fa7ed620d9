/*
 * Converts between the ways a request reaches the application. Command-line arguments become an
 * InstanceRequest inside StartOptions, and a request becomes a method call on the
 * org.freedesktop.Application interface. An incoming ActivateAction name with its parameters
 * becomes a request again. applicationCall and requestForAction share the action-name constants,
 * so each action one writes the other reads back. Bad arguments end parsing with StartUsageError,
 * and an unfit action call yields no request.
 */
#include "ui/instance_request.h"

#include <QDBusVariant>
#include <QDir>
#include <QUrl>

#include "core/speak_rules.h"

namespace wendra::ui {

namespace {

// Allows one action per start: a second one throws, even if it repeats the first.
void setAction(StartOptions& options, InstanceRequest::Action action, bool& chosen) {
  if (chosen)
    throw StartUsageError("only one of --speak-selection, --speak-clipboard, --stop, --pause-resume, --speak and FILE");
  options.request.action = action;
  chosen = true;
}

}  // namespace

StartOptions parseStartArguments(const QStringList& arguments, const QString& workingDir) {
  StartOptions options;
  bool actionChosen = false;
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    // A positional argument is anything after "--", any word not starting with a dash, or a lone
    // dash, which the next line refuses.
    if (optionsEnded || !argument.startsWith(u'-') || argument == QStringLiteral("-")) {
      if (argument == QStringLiteral("-")) throw StartUsageError("reading a file from standard input is not supported");
      // The first file sets the open action, and later files only add to the list. "a.txt b.txt"
      // opens both, while a file combined with, say, --stop throws in setAction.
      if (!actionChosen || options.request.action != InstanceRequest::Action::open) {
        setAction(options, InstanceRequest::Action::open, actionChosen);
      }
      // Made absolute and normalised against workingDir: "notes/../a.txt" in "/w" becomes
      // "/w/a.txt".
      options.request.files.push_back(QDir::cleanPath(QDir(workingDir).absoluteFilePath(argument)));
    } else if (argument == QStringLiteral("--")) {
      optionsEnded = true;
    } else if (argument == QStringLiteral("-h") || argument == QStringLiteral("--help")) {
      // --help and --version only set flags; parsing goes on, so the remaining arguments are still
      // checked and can still throw.
      options.help = true;
    } else if (argument == QStringLiteral("--version")) {
      options.version = true;
    } else if (argument == QStringLiteral("--speak-selection")) {
      setAction(options, InstanceRequest::Action::speakSelection, actionChosen);
    } else if (argument == QStringLiteral("--speak-clipboard")) {
      setAction(options, InstanceRequest::Action::speakClipboard, actionChosen);
    } else if (argument == QStringLiteral("--stop")) {
      setAction(options, InstanceRequest::Action::stop, actionChosen);
    } else if (argument == QStringLiteral("--pause-resume")) {
      setAction(options, InstanceRequest::Action::pauseResume, actionChosen);
    } else if (argument == QStringLiteral("--speak") || argument.startsWith(QStringLiteral("--speak="))) {
      setAction(options, InstanceRequest::Action::speakText, actionChosen);
      if (argument == QStringLiteral("--speak")) {
        // Takes the next argument as the text even if it starts with a dash; if none is left, that
        // is an error.
        if (++i == arguments.size()) throw StartUsageError("option --speak needs a text");
        options.request.text = arguments[i];
      } else {
        // sizeof counts the terminating null, hence the minus one: the prefix is 8 characters
        // long. "--speak=hello" gives "hello", and "--speak=" gives an empty text, which is
        // refused below.
        options.request.text = argument.mid(static_cast<qsizetype>(sizeof "--speak=") - 1);
      }
      // Refused here, as an empty clipboard is refused, so the running window's text stays as it is.
      if (trimForSpeaking(options.request.text.toStdString()).empty()) throw StartUsageError(kNoTextTitle);
    } else if (argument == QStringLiteral("--gapplication-service")) {
      // Only sets the flag; the action stays as parsed, show by default.
      options.busActivated = true;
    } else {
      // Any other dash-led word, including an unknown short option such as "-x", is rejected with
      // its own text in the message.
      throw StartUsageError("unrecognized option '" + argument.toStdString() + "'");
    }
  }
  return options;
}

// Empty or unset variables are left out rather than sent as empty strings.
QVariantMap platformDataFromEnvironment() {
  QVariantMap data;
  const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
  if (!token.isEmpty()) data.insert(QStringLiteral("activation-token"), token);
  const QString startupId = qEnvironmentVariable("DESKTOP_STARTUP_ID");
  if (!startupId.isEmpty()) data.insert(QStringLiteral("desktop-startup-id"), startupId);
  return data;
}

QDBusMessage applicationCall(const InstanceRequest& request, const QString& service) {
  const QString path = QString::fromLatin1(kApplicationObjectPath);
  const QString interface = QString::fromLatin1(kApplicationInterface);
  // Each remote action is an ActivateAction(name, parameters, platform data) call on the same path
  // and interface.
  auto actionCall = [&](const char* name, const QVariantList& parameter) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("ActivateAction"));
    call << QString::fromLatin1(name) << parameter << request.platformData;
    return call;
  };
  switch (request.action) {
    case InstanceRequest::Action::show: {
      QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Activate"));
      call << request.platformData;
      return call;
    }
    case InstanceRequest::Action::open: {
      QStringList uris;
      for (const QString& file : request.files) uris.push_back(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
      QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Open"));
      call << uris << request.platformData;
      return call;
    }
    case InstanceRequest::Action::speakSelection: return actionCall(kSpeakSelectionAction, {});
    case InstanceRequest::Action::speakClipboard: return actionCall(kSpeakClipboardAction, {});
    case InstanceRequest::Action::stop: return actionCall(kStopAction, {});
    case InstanceRequest::Action::pauseResume: return actionCall(kPauseResumeAction, {});
    case InstanceRequest::Action::speakText:
      // The text is wrapped in a D-Bus variant, because ActivateAction's parameter list is a list
      // of variants; requestForAction unwraps it.
      return actionCall(kSpeakTextAction, {QVariant::fromValue(QDBusVariant(request.text))});
  }
  // Reached only for a value outside the enumerators, and gives an empty message.
  return {};
}

std::optional<InstanceRequest> requestForAction(const QString& name, const QVariantList& parameter) {
  InstanceRequest request;
  if (name == QLatin1String(kSpeakTextAction)) {
    // speak-text takes exactly one parameter.
    if (parameter.size() != 1) return std::nullopt;
    // Over the bus each parameter arrives wrapped in a variant; a local caller may pass the string.
    QVariant value = parameter.front();
    if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    // Only an actual string passes; a number or any other type that could be converted is refused.
    if (value.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
    request.action = InstanceRequest::Action::speakText;
    request.text = value.toString();
    return request;
  }
  // The remaining actions take no parameter, so any parameter at all refuses the call.
  if (!parameter.isEmpty()) return std::nullopt;
  if (name == QLatin1String(kSpeakSelectionAction)) {
    request.action = InstanceRequest::Action::speakSelection;
  } else if (name == QLatin1String(kSpeakClipboardAction)) {
    request.action = InstanceRequest::Action::speakClipboard;
  } else if (name == QLatin1String(kStopAction)) {
    request.action = InstanceRequest::Action::stop;
  } else if (name == QLatin1String(kPauseResumeAction)) {
    request.action = InstanceRequest::Action::pauseResume;
  } else {
    // Unknown names give no request. Platform data is never filled in here and is left to the
    // caller.
    return std::nullopt;
  }
  return request;
}

}  // namespace wendra::ui
