#!/usr/bin/python3
"""Latency of sd_wendra beside sd_espeak-ng, through one speech-dispatcher, heard on a null sink.

Usage: scripts/audio-sink.sh /usr/bin/python3 bench/speechd_latency.py SD_WENDRA MODELS_DIR [ROUNDS]

For each module, alternating in every round: the time from starting `spd-say` to the first audio
on the sink for a short message (a new word each round), for the same message repeated at once,
and for a 2000-character text; and, while that text plays, the time from the client's stop to
the sink's last sound. Beside them, in the same rounds, sd_wendra alone without the server: SPEAK
to its first 705 AUDIO block, i.e. the synthesis of the first chunk (the text's first sentence:
speech-dispatcher marks every sentence end) and the module's own work around it.
Prints one Markdown table of medians. Times are read off the recording of the sink's monitor
(5 ms windows), so they include the recorder's own latency of a few tens of milliseconds, the
same for both modules.
"""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "speechd"))
from private_speechd import PrivateSpeechd, Recorder  # noqa: E402

ONSET_RMS = 300  # a 5 ms window louder than this is sound
WORDS = ["link", "button", "blank", "heading", "checked", "menu", "edit", "toolbar", "dialog", "table", "row",
         "column"]
LONG_TEXT = " ".join(
    "Sentence %d of the long text reads like a paragraph of an article, with commas, clauses and a full stop." % i
    for i in range(1, 20))[:2000]


def first_sound(recorder, since, timeout=60):
    """Seconds from position `since` to the first loud window, waiting for it to come."""
    deadline = time.monotonic() + timeout
    scanned = since
    while time.monotonic() < deadline:
        for start, rms in recorder.windows(scanned):
            if rms > ONSET_RMS:
                return (start - since) / recorder.rate
        scanned = max(scanned, recorder.position() - recorder.rate // 100)
        time.sleep(0.005)
    raise RuntimeError("no sound within %d s" % timeout)


def last_sound(recorder, since):
    """Seconds from position `since` to the end of the last loud window after it."""
    loud = [start for start, rms in recorder.windows(since) if rms > ONSET_RMS]
    return ((loud[-1] - since) / recorder.rate + 0.005) if loud else 0.0


def quiet(recorder, seconds=0.3):
    """Waits until the sink has been silent for `seconds`."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        since = max(0, recorder.position() - int(seconds * recorder.rate))
        if all(rms <= ONSET_RMS for _, rms in recorder.windows(since)):
            return
        time.sleep(0.05)


def spoken(server, recorder, module, text):
    quiet(recorder)
    since = recorder.position()
    process = subprocess.Popen(["spd-say", "-o", module, "-w", text], stdout=subprocess.DEVNULL)
    latency = first_sound(recorder, since)
    process.wait(timeout=120)
    return latency


def long_and_stop(server, recorder, client, module):
    quiet(recorder)
    since = recorder.position()
    subprocess.run(["spd-say", "-o", module, LONG_TEXT], check=True)
    latency = first_sound(recorder, since)
    time.sleep(1.0)
    # Stop while a word is sounding, not in a pause between sentences.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        recent = recorder.windows(recorder.position() - recorder.rate // 50)
        if recent and recent[-1][1] > ONSET_RMS:
            break
        time.sleep(0.002)
    stop_at = recorder.position()
    client.stop(scope="all")
    time.sleep(1.0)
    return latency, last_sound(recorder, stop_at)


class ModuleAlone:
    """sd_wendra without the server, driven over its pipes: SPEAK to the first 705 AUDIO block."""

    def __init__(self, module, models):
        self.config = os.path.join(os.environ.get("TMPDIR", "/tmp"), "wendra-bench-%d.conf" % os.getpid())
        with open(self.config, "w") as f:
            f.write('WendraModelsDirectory "%s"\n' % os.path.abspath(models))
        self.process = subprocess.Popen([module, self.config], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.send("INIT\n")
        self.until(b"299 ")
        self.send("AUDIO\naudio_output_method=server\n.\n")
        self.until(b"203 ")
        self.first_audio("Ready.")  # as in the server, where the module has long been started

    def send(self, text):
        self.process.stdin.write(text.encode())
        self.process.stdin.flush()

    def until(self, prefix):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("sd_wendra ended")
            if line.startswith(prefix):
                return

    def first_audio(self, text):
        start = time.monotonic()
        self.send("SPEAK\n<speak>%s</speak>\n.\n" % text)
        self.until(b"705-AUDIO")
        latency = time.monotonic() - start
        self.until(b"702 END")
        return latency

    def close(self):
        self.send("QUIT\n")
        self.process.wait(timeout=30)
        os.unlink(self.config)


def main():
    import speechd
    module, models = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    first_sentence = LONG_TEXT.split(". ")[0] + "."

    alone = ModuleAlone(module, models)
    alone_short, alone_long = [], []
    server = PrivateSpeechd(module, models)
    recorder = Recorder(os.path.join(server.work, "sink.raw"))
    client = speechd.SSIPClient("wendra-bench")
    results = {m: {"short": [], "repeat": [], "long": [], "stop": []} for m in ("wendra", "espeak-ng")}
    try:
        for m in results:
            spoken(server, recorder, m, "Ready.")  # each module's first message pays its own start-up
        for r in range(rounds):
            word = WORDS[r % len(WORDS)]
            alone_short.append(alone.first_audio(word))
            alone_long.append(alone.first_audio(first_sentence))
            for m in (["wendra", "espeak-ng"] if r % 2 == 0 else ["espeak-ng", "wendra"]):
                results[m]["short"].append(spoken(server, recorder, m, word))
                results[m]["repeat"].append(spoken(server, recorder, m, word))
                latency, stop = long_and_stop(server, recorder, client, m)
                results[m]["long"].append(latency)
                results[m]["stop"].append(stop)
    finally:
        alone.close()
        client.close()
        recorder.stop()
        server.close()

    ms = lambda values: "%.0f ms" % (1000 * statistics.median(values))  # noqa: E731
    print("| Through speech-dispatcher (median of %d) | sd_wendra | sd_espeak-ng | sd_wendra alone |" % rounds)
    print("|---|---|---|---|")
    print("| first audio, short message | %s | %s | %s |" % (ms(results["wendra"]["short"]),
                                                           ms(results["espeak-ng"]["short"]), ms(alone_short)))
    print("| first audio, the same message repeated | %s | %s | |" % (ms(results["wendra"]["repeat"]),
                                                                     ms(results["espeak-ng"]["repeat"])))
    print("| first audio, 2000 characters | %s | %s | %s |" % (ms(results["wendra"]["long"]),
                                                             ms(results["espeak-ng"]["long"]), ms(alone_long)))
    print("| stop to silence | %s | %s | |" % (ms(results["wendra"]["stop"]), ms(results["espeak-ng"]["stop"])))
    for m, values in results.items():
        print("%s: %s" % (m, {k: ["%.0f" % (1000 * v) for v in vs] for k, vs in values.items()}), file=sys.stderr)


if __name__ == "__main__":
    main()
