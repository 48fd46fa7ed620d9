#!/usr/bin/python3
"""sd_wendra behind the real speech-dispatcher, used as a user's programs use it.

Usage: end_to_end_test.py SD_WENDRA MODELS_DIR

Starts speech-dispatcher on a private configuration, socket and module folder (private_speechd.py),
then:
  - `spd-say -O` and `spd-say -o wendra -L` list the module and its voices;
  - `spd-say -o wendra -w "…"` speaks, and the PulseAudio null sink's monitor hears speech;
  - the Python speechd client hears its SSML marks in order, pauses and resumes a message without
    losing or repeating a mark, and a stop cuts a long text short (its CANCEL arrives and the sink
    falls silent), also right after a body of unfinished references or unclosed tags.
Run it under scripts/audio-sink.sh: a private PulseAudio server, so no other test's sound is
heard. Exits 77 (skipped) with the reason where speech-dispatcher, its Python client or
PulseAudio cannot run.
"""
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from private_speechd import PrivateSpeechd, Recorder, Unavailable  # noqa: E402

SKIP = 77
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


def check(speechd_server, recorder, speechd):
    listed = speechd_server.say("-O").stdout
    if "wendra" not in listed.split():
        fail("speech-dispatcher did not find the module in its user folder:\n" + listed)
    voices = speechd_server.say("-o", "wendra", "-L").stdout
    if "Female 1 (English)" not in voices or "Male 5 (German)" not in voices:
        fail("the module's voices are not listed:\n" + voices)

    if recorder.loudest(0) > SILENCE_RMS:
        fail("the sink is not silent before anything was said")
    before = recorder.position()
    said = speechd_server.say("-o", "wendra", "-w", "-y", "Female 2 (English)",
                              "Hello from Wendra. This is speech-dispatcher.")
    if said.returncode != 0:
        fail("spd-say failed: " + said.stderr)
    time.sleep(0.3)  # the recorder's own latency
    loudness = recorder.loudest(before)
    print("spd-say -w: loudest 50 ms RMS %.0f" % loudness)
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

        # Pause and resume: speech-dispatcher pauses at a sentence end and resends the rest; every
        # mark is heard once, in order, and the message ends.
        events.clear()
        done.clear()
        begun.clear()
        client.speak("<speak>%s</speak>" % " ".join('Part %d.<mark name="p%d"/>' % (i, i) for i in range(4)),
                     callback=callback, event_types=kinds + [speechd.CallbackType.PAUSE,
                                                             speechd.CallbackType.RESUME])
        if not begun.wait(60):
            fail("the message to pause never began")
        client.pause()
        wait_for(lambda: speechd.CallbackType.PAUSE in events, 30, "the pause to be reported")
        client.resume()
        if not done.wait(60):
            fail("no END after the resume: %s" % events)
        marks = [e for e in events if e.startswith("mark p")]
        if marks != ["mark p0", "mark p1", "mark p2", "mark p3"] or events[-1] != speechd.CallbackType.END:
            fail("pause and resume: the client heard %s" % events)
        print("pause and resume: %s" % events)

        events.clear()
        done.clear()
        begun.clear()
        long_text = " ".join("This is sentence number %d of a long text." % i for i in range(60))
        client.speak("<speak>%s</speak>" % long_text, callback=callback, event_types=kinds)
        if not begun.wait(60):
            fail("the long text never began")
        wait_for(lambda: recorder.loudest(max(0, recorder.position() - recorder.rate // 4)) > SPEECH_RMS, 30,
                 "the long text to be heard")
        stopped_at = recorder.position()
        client.stop()
        if not done.wait(30) or events[-1] != speechd.CallbackType.CANCEL:
            fail("the stop was not reported: %s" % events)
        # Silent from shortly after the stop on: a stop that did not reach the audio would go on
        # speaking the text's 60 sentences.
        time.sleep(1.5)
        after = recorder.loudest(stopped_at + recorder.rate // 2)
        print("after stop: loudest RMS %.0f" % after)
        if after > SILENCE_RMS:
            fail("speech went on after the stop (RMS %.0f)" % after)

        # Markup no reader should have to scan twice: references that never end and tags that
        # never close. The message begins, a stop ends it, and the next message is spoken.
        for name, body in (("unfinished references", "&" * 400000), ("unclosed tags", "<a" * 200000)):
            events.clear()
            done.clear()
            begun.clear()
            client.speak("<speak>%s</speak>" % body, callback=callback, event_types=kinds)
            if not begun.wait(60):
                fail("%s: the message never began: %s" % (name, events))
            client.stop()
            if not done.wait(30) or events[-1] not in (speechd.CallbackType.CANCEL, speechd.CallbackType.END):
                fail("%s: the stop was not reported: %s" % (name, events))
            events.clear()
            done.clear()
            client.speak("<speak>Next.</speak>", callback=callback, event_types=kinds)
            if not done.wait(30) or events[-1] != speechd.CallbackType.END:
                fail("%s: the next message was not spoken: %s" % (name, events))
            print("%s: stopped, and the next message spoken" % name)
    finally:
        client.close()


def main():
    module, models = sys.argv[1], sys.argv[2]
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

    server = recorder = None
    try:
        server = PrivateSpeechd(module, models)
        recorder = Recorder(os.path.join(server.work, "sink.raw"))
        check(server, recorder, speechd)
    except Unavailable as reason:
        skip(str(reason))
    finally:
        if recorder:
            recorder.stop()
        if server:
            server.close()
    print("sd_wendra works behind speech-dispatcher")
    return 0


if __name__ == "__main__":
    sys.exit(main())
