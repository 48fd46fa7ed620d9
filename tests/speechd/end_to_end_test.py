#!/usr/bin/python3
"""sd_wendra behind the real speech-dispatcher, used as a user's programs use it.

Usage: end_to_end_test.py SD_WENDRA MODELS_DIR

Starts speech-dispatcher on a private configuration, socket and module folder (the per-user
module folder of speech-dispatcher 0.11, $XDG_DATA_HOME/../libexec/speech-dispatcher-modules,
where the module is found without an AddModule line), then:
  - `spd-say -O` and `spd-say -o wendra -L` list the module and its voices;
  - `spd-say -o wendra -w "…"` speaks, and the PulseAudio null sink's monitor hears speech;
  - the Python speechd client hears its SSML marks in order, and a stop cuts a long text short
    (its CANCEL arrives and the sink falls silent).
Needs a private PulseAudio server with a null sink (scripts/audio-sink.sh, which `make test` runs
the suite under); its own server is started here so that no other test's sound is heard. Exits
77 (skipped) with the reason where speech-dispatcher, its Python client or PulseAudio cannot run.
"""
import array
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77
RATE = 16000  # the recording's sample rate
SPEECH_RMS = 1000  # a 50 ms window with speech in it is far above this (16-bit samples)
SILENCE_RMS = 100


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def fail(reason):
    print("FAIL: " + reason)
    sys.exit(1)


def wait_for(condition, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    fail("timed out waiting for " + what)


class Recorder:
    """The null sink's monitor, recorded with parec from now on; times are time.monotonic()."""

    def __init__(self, path):
        self.path = path
        self.start = time.monotonic()
        with open(path, "wb") as out:
            self.process = subprocess.Popen(
                ["parec", "--device=nullsink.monitor", "--format=s16le", "--rate=%d" % RATE, "--channels=1",
                 "--latency-msec=20"], stdout=out)

    def samples(self):
        data = array.array("h")
        with open(self.path, "rb") as f:
            raw = f.read()
        data.frombytes(raw[:len(raw) // 2 * 2])
        return data

    def loudest(self, begin, end):
        """The largest RMS of a 50 ms window between two monotonic times."""
        samples = self.samples()
        first = max(0, int((begin - self.start) * RATE))
        last = min(len(samples), int((end - self.start) * RATE))
        window = RATE // 20
        loudest = 0.0
        for i in range(first, max(first, last - window) + 1, window):
            chunk = samples[i:i + window]
            if chunk:
                loudest = max(loudest, math.sqrt(sum(s * s for s in chunk) / len(chunk)))
        return loudest

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def main():
    module, models = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    for tool in ("speech-dispatcher", "spd-say", "parec", "pactl"):
        if shutil.which(tool) is None:
            skip(tool + " is not installed")
    try:
        import speechd
    except ImportError:
        skip("the Python speechd client (python3-speechd) is not installed")
    if not os.environ.get("PULSE_SERVER"):
        skip("no private PulseAudio server (run under scripts/audio-sink.sh)")
    if subprocess.run(["pactl", "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        skip("the PulseAudio server does not answer")

    work = tempfile.mkdtemp(prefix="wendra-speechd-")
    server = recorder = None
    try:
        data = os.path.join(work, "data")
        modules = os.path.join(work, "libexec", "speech-dispatcher-modules")
        conf = os.path.join(work, "conf")
        for folder in (data, modules, os.path.join(conf, "modules"), os.path.join(work, "log")):
            os.makedirs(folder)
        os.symlink(module, os.path.join(modules, "sd_wendra"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "pulse"\nDefaultVolume 100\nLogLevel 3\n')
        with open(os.path.join(conf, "modules", "wendra.conf"), "w") as f:
            f.write('WendraModelsDirectory "%s"\n' % models)
        socket_path = os.path.join(work, "speechd.sock")
        os.environ.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(work, "config"),
                           "SPEECHD_ADDRESS": "unix_socket:" + socket_path})

        # The server's standard error, which its modules inherit, goes to a file: a pipe nobody
        # reads would fill up and stall them.
        server_log = open(os.path.join(work, "log", "stderr"), "w+")
        server = subprocess.Popen(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-S", socket_path, "-c",
                                   "unix_socket", "-P", os.path.join(work, "pid"), "-L", os.path.join(work, "log")],
                                  stdout=subprocess.DEVNULL, stderr=server_log)
        deadline = time.monotonic() + 30
        while not os.path.exists(socket_path):
            if server.poll() is not None:
                server_log.seek(0)
                skip("speech-dispatcher cannot run here: " + server_log.read()[-400:])
            if time.monotonic() > deadline:
                skip("speech-dispatcher did not open its socket within 30 s")
            time.sleep(0.02)

        def say(*arguments):
            return subprocess.run(["spd-say", *arguments], capture_output=True, text=True, timeout=60)

        listed = say("-O").stdout
        if "wendra" not in listed.split():
            fail("speech-dispatcher did not find the module in its user folder:\n" + listed)
        voices = say("-o", "wendra", "-L").stdout
        if "Female 1 (English)" not in voices or "Male 5 (German)" not in voices:
            fail("the module's voices are not listed:\n" + voices)

        recorder = Recorder(os.path.join(work, "sink.raw"))
        wait_for(lambda: os.path.getsize(recorder.path) > RATE // 5, 10, "the recorder")
        quiet_until = time.monotonic()
        if recorder.loudest(recorder.start, quiet_until) > SILENCE_RMS:
            fail("the sink is not silent before anything was said")

        begin = time.monotonic()
        said = say("-o", "wendra", "-w", "-y", "Female 2 (English)", "Hello from Wendra. This is speech-dispatcher.")
        end = time.monotonic()
        if said.returncode != 0:
            fail("spd-say failed: " + said.stderr)
        time.sleep(0.3)  # the recorder's own latency
        loudness = recorder.loudest(begin, time.monotonic())
        print("spd-say -w: %.2f s, loudest 50 ms RMS %.0f" % (end - begin, loudness))
        if loudness < SPEECH_RMS:
            fail("no speech reached the sink (RMS %.0f)" % loudness)

        client = speechd.SSIPClient("wendra-end-to-end")
        try:
            client.set_output_module("wendra")
            client.set_data_mode(speechd.DataMode.SSML)
            events = []
            done = threading.Event()
            begun = threading.Event()

            def callback(kind, index_mark=None):
                events.append("mark " + index_mark if kind == speechd.CallbackType.INDEX_MARK else kind)
                if kind == speechd.CallbackType.BEGIN:
                    begun.set()
                if kind in (speechd.CallbackType.END, speechd.CallbackType.CANCEL):
                    done.set()

            kinds = [speechd.CallbackType.BEGIN, speechd.CallbackType.END, speechd.CallbackType.CANCEL,
                     speechd.CallbackType.INDEX_MARK]
            client.speak('<speak>First part.<mark name="one"/> Second part.<mark name="two"/> Done.</speak>',
                         callback=callback, event_types=kinds)
            if not done.wait(60):
                fail("no END for the SSML message: %s" % events)
            marks = [e for e in events if e.startswith("mark ") and not e.startswith("mark __spd_")]
            if marks != ["mark one", "mark two"] or events[0] != speechd.CallbackType.BEGIN \
                    or events[-1] != speechd.CallbackType.END:
                fail("the client heard %s" % events)
            print("speechd client: %s" % events)

            events.clear()
            done.clear()
            begun.clear()
            long_text = " ".join("This is sentence number %d of a long text." % i for i in range(60))
            client.speak("<speak>%s</speak>" % long_text, callback=callback, event_types=kinds)
            if not begun.wait(60):
                fail("the long text never began")
            wait_for(lambda: recorder.loudest(time.monotonic() - 0.3, time.monotonic()) > SPEECH_RMS, 30,
                     "the long text to be heard")
            stopped_at = time.monotonic()
            client.stop()
            if not done.wait(30) or events[-1] != speechd.CallbackType.CANCEL:
                fail("the stop was not reported: %s" % events)
            # Silent from shortly after the stop on: a stop that did not reach the audio would go on
            # speaking the text's 60 sentences.
            time.sleep(1.5)
            after = recorder.loudest(stopped_at + 0.5, time.monotonic() - 0.2)
            print("after stop: loudest RMS %.0f" % after)
            if after > SILENCE_RMS:
                fail("speech went on after the stop (RMS %.0f)" % after)
        finally:
            client.close()
        print("sd_wendra works behind speech-dispatcher")
        return 0
    finally:
        if recorder:
            recorder.stop()
        if server and server.poll() is None:
            server.send_signal(signal.SIGTERM)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        log = os.path.join(work, "log", "wendra.log")
        if os.path.exists(log) and os.environ.get("WENDRA_E2E_SHOW_LOG"):
            print(open(log).read())
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
