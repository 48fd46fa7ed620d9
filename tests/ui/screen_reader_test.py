#!/usr/bin/python3
"""What the Orca screen reader says about the window, driven with the keyboard alone.

Runs wendra-tts on a private X server with a private session bus, the AT-SPI registry, Orca and a
speech-dispatcher whose output module makes no sound; Orca's speech is read back from
speech-dispatcher's log (every message it queues). Keys are typed through AT-SPI's own key
synthesis (XTest). Every helper lives in a temporary folder and is stopped by its process id.

Usage: screen_reader_test.py WENDRA_TTS MODELS_DIR
Exit status 77 (skipped) where Orca, speech-dispatcher, Xvfb or dbus-daemon are not installed.
"""

import fcntl
import html
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
WAIT_SECONDS = 20
ORCA_START_SECONDS = 90
KEY_GAP_SECONDS = 0.05


def skip(reason):
    print(f"SKIPPED: {reason} (scripts/install-deps.sh installs it)")
    sys.exit(SKIP)


class Session:
    """The private desktop: X server, session bus, speech-dispatcher, Orca and the app."""

    def __init__(self, app, models):
        self.root = tempfile.mkdtemp(prefix="wendra-orca.")
        self.processes = []
        self.env = dict(os.environ)
        for name in ["HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]:
            path = os.path.join(self.root, name.lower())
            os.makedirs(path, mode=0o700)
            self.env[name] = path
        for name in ["DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_QPA_PLATFORM"]:
            self.env.pop(name, None)
        self.app = app
        self.models = models
        self.log = os.path.join(self.root, "speechd-log", "speech-dispatcher.log")
        self.read_upto = 0

    def spawn(self, arguments, **options):
        process = subprocess.Popen(arguments, env=self.env, stdin=subprocess.DEVNULL, **options)
        self.processes.append(process)
        return process

    def start(self):
        self.start_x_server()
        self.start_bus()
        self.start_speech_dispatcher()
        self.start_orca()
        self.start_app()

    def start_x_server(self):
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + number.decode()

    def start_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()

    def start_speech_dispatcher(self):
        config = os.path.join(self.root, "speechd")
        os.makedirs(config)
        with open(os.path.join(config, "speechd.conf"), "w") as conf:
            # The dummy module makes no sound worth hearing; level 5 logs every queued message.
            conf.write('LogLevel 5\nAudioOutputMethod "libao"\nAddModule "dummy" "sd_dummy" ""\nDefaultModule dummy\n')
        socket = os.path.join(self.root, "speechd.sock")
        os.makedirs(os.path.dirname(self.log))
        self.spawn(["speech-dispatcher", "--run-single", "--config-dir", config, "--socket-path", socket,
                    "--log-dir", os.path.dirname(self.log), "--log-level", "5", "--timeout", "0"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env["SPEECHD_ADDRESS"] = "unix_socket:" + socket
        wait_for(lambda: os.path.exists(socket), "speech-dispatcher's socket")

    def start_orca(self):
        self.spawn(["orca", "--replace"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Orca's start (Python, AT-SPI, its speech server connection) took over 20 s on a machine
        # busy with parallel builds; what the test checks starts after it.
        self.expect(r"Screen reader on", ORCA_START_SECONDS)

    def start_app(self):
        data = os.path.join(self.env["XDG_DATA_HOME"], "Wendra TTS")
        os.makedirs(data)
        os.symlink(os.path.abspath(self.models), os.path.join(data, "Models"))
        self.env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.spawn([self.app], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.expect(r"Wendra TTS frame")
        self.expect(r"Text to speak")
        # Key synthesis goes through the session's AT-SPI registry.
        os.environ.update(DISPLAY=self.env["DISPLAY"], DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"])
        import gi
        gi.require_version("Atspi", "2.0")
        gi.require_version("Gdk", "3.0")
        from gi.repository import Atspi, Gdk
        self.atspi, self.gdk = Atspi, Gdk
        self.display = Gdk.Display.open(self.env["DISPLAY"])

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        for process in reversed(self.processes):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    # What Orca said since the last expectation that matched, SSML marks taken out.
    def said(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as log:
                text = log.read()
        except FileNotFoundError:
            return []
        messages = re.findall(r"Queueing message \|(.*?)\| with priority", text, re.S)
        return [html.unescape(re.sub(r"<[^>]+>", "", message)).strip() for message in messages]

    def expect(self, pattern, seconds=WAIT_SECONDS):
        """Waits until Orca says something matching `pattern`; returns it."""
        found = []

        def heard():
            # Orca says one focus change in a few messages (name and role, then the value).
            messages = self.said()
            for end in range(self.read_upto, len(messages)):
                spoken = " ".join(messages[self.read_upto:end + 1])
                if re.search(pattern, spoken):
                    found.append(spoken)
                    self.read_upto = end + 1
                    return True
            return False

        if not wait_for(heard, None, seconds):
            recent = self.said()[self.read_upto:]
            raise AssertionError(f"Orca never said /{pattern}/; it said: {recent}")
        return found[0]

    def press(self, key, modifiers=()):
        """Presses `key` with `modifiers` held, by key code (a key symbol would reset the modifiers)."""
        synth = self.atspi.KeySynthType
        # As a hand would: the modifiers down a moment before the key, up a moment after it.
        for modifier in modifiers:
            self.atspi.generate_keyboard_event(self.keycode(modifier), None, synth.PRESS)
            time.sleep(KEY_GAP_SECONDS)
        self.atspi.generate_keyboard_event(self.keycode(key), None, synth.PRESSRELEASE)
        for modifier in reversed(modifiers):
            time.sleep(KEY_GAP_SECONDS)
            self.atspi.generate_keyboard_event(self.keycode(modifier), None, synth.RELEASE)

    def keycode(self, name):
        keymap = self.gdk.Keymap.get_for_display(self.display)
        found, keys = keymap.get_entries_for_keyval(self.gdk.keyval_from_name(name))
        if not found:
            raise RuntimeError(f"no key for {name}")
        return keys[0].keycode


def wait_for(condition, what, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    if what:
        raise RuntimeError(f"timed out waiting for {what}")
    return False


def tour(s):
    """Keys, and what Orca must say about where the focus went or what happened."""
    # The controls row: each picker with its value, a new choice announced; quality as a choice of
    # one; the speed in its own unit.
    s.press("Tab")
    s.expect(r"Voice.*combo box.*Female 1 \(F1\)")
    s.press("Down")
    s.expect(r"Female 2 \(F2\)")
    s.press("Tab")
    s.expect(r"Language.*combo box.*English")
    s.press("Tab")
    said = s.expect(r"Standard \(8 steps\).*(radio button|check box)")
    assert "radio button" in said and "check box" not in said, f"quality read as: {said}"
    s.press("Tab")
    s.expect(r"Speed.*slider.*1\.05")
    s.press("Right")
    s.expect(r"^1\.10$")
    for tag in ["laugh", "breath", "sigh"]:
        s.press("Tab")
        s.expect(rf"<{tag}>")
    # Return presses the focused Speak; with no text the error is announced.
    s.press("Tab")
    s.expect(r"Speak.*push button")
    s.press("Return")
    s.expect(r"There is no text to speak\.")

    # On round to the editor, forward only (a held Shift is sometimes lost between the key
    # synthesis and Orca, under load): each key waits for Orca's word on the new focus.
    def tab_through(names):
        for name in names:
            s.press("Tab")
            s.expect(name)

    tab_through([r"Dismiss error", r"Details", r"History.*push button", r"Settings.*push button", r"Text to speak"])
    ran_job = bool(os.environ.get("PULSE_SERVER"))
    if ran_job:
        # A finished job's summary is announced (where a sound server plays it).
        for key, echo in [("h", "h"), ("i", "i"), ("period", "dot")]:  # Orca echoes each character
            s.press(key)
            s.expect(rf"\b{echo}\b")
        s.press("Return", ["Control_L"])
        s.expect(r"Synthesized \d+\.\d s of audio in \d+\.\d\d s")
        tab_through([r"Voice", r"Language", r"Standard", r"Speed", r"<laugh>", r"<breath>", r"<sigh>",
                     r"Stop|Speak", r"Save WAV", r"Copy audio", r"History.*push button"])
        listening(s)
    else:
        print("note: no sound server (PULSE_SERVER); the job summary and the history row are not checked")
        tab_through([r"Voice", r"Language", r"Standard", r"Speed", r"<laugh>", r"<breath>", r"<sigh>",
                     r"Speak", r"Dismiss error", r"Details", r"History.*push button"])

    # The history sheet: its rows are read with their texts.
    s.press("Return")
    s.expect(r"History")
    if ran_job:
        s.press("Tab")
        s.expect(r"hi\.")
    s.press("Escape")
    s.expect(r"escape")

    # A document that takes long to read, handed over by a second start: the busy row is announced
    # and its Cancel is reached with Tab after the editor and pressed with Return.
    hostile = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "documents",
                           "nested-forms.pdf")
    s.spawn([s.app, os.path.abspath(hostile)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.expect(r"Opening .nested-forms\.pdf.")
    tab_through([r"Settings", r"Text to speak", r"Cancel opening the document.*push button"])
    s.press("Return")


def hold_the_one_orca():
    """Waits until no other run of this test is using Orca, and keeps it that way until this process ends.

    `orca --replace` ends every Orca of the user, whatever its display or bus, so two runs at once (two
    build trees tested side by side, or the sanitizer suite beside the plain one) would silence each other.
    """
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    os.makedirs(cache, exist_ok=True)
    lock = open(os.path.join(cache, "wendra-orca-test.lock"), "a")
    fcntl.flock(lock, fcntl.LOCK_EX)
    hold_the_one_orca.lock = lock  # kept open (and locked) for the life of the process


def listening(s):
    """While a long text is heard: the jump buttons and the time are named, the time is read when
    the focus reaches it and never announced by itself."""
    text = " ".join(f"Sentence number {n} of a text that is long enough to be still heard." for n in range(1, 25))
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.wendra_tts.WendraTTS", "--object-path",
                    "/org/wendra_tts/WendraTTS", "--method", "org.wendra_tts.WendraTTS.SpeakText", text],
                   env=s.env, check=True, timeout=WAIT_SECONDS, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    for name in [r"Settings.*push button", r"Text to speak", r"Voice", r"Language", r"Standard", r"Speed",
                 r"<laugh>", r"<breath>", r"<sigh>", r"Stop.*push button", r"Previous sentence.*push button",
                 r"Pause.*push button", r"Next sentence.*push button"]:
        s.press("Tab")
        s.expect(name)
    s.press("Tab")
    s.expect(r"\d:\d\d heard .*\d+:\d\d left")
    s.press("Tab")
    s.expect(r"History")
    time.sleep(3)
    later = s.said()[s.read_upto:]
    assert not any(" heard " in message for message in later), f"the time was announced by itself: {later}"
    s.press("period", ["Control_L"])


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    for tool in ["orca", "speech-dispatcher", "Xvfb", "dbus-daemon"]:
        if not shutil.which(tool):
            skip(f"{tool} is not installed")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
    except (ImportError, ValueError):
        skip("AT-SPI's Python bindings are not installed")
    hold_the_one_orca()
    session = Session(sys.argv[1], sys.argv[2])
    try:
        session.start()
        tour(session)
    except AssertionError as failure:
        print(f"FAILED: {failure}")
        return 1
    finally:
        session.stop()
    print("Orca said what it should.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
