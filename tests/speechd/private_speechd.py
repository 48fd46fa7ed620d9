"""A private speech-dispatcher with sd_wendra in its per-user module folder, and a recorder of
the PulseAudio null sink's monitor; shared by the end-to-end test and the latency benchmark.

speech-dispatcher 0.11 finds user modules in $XDG_DATA_HOME/../libexec/speech-dispatcher-modules,
so the module is linked there, beside a private configuration folder (-C), socket (-S), pid file
(-P) and log folder (-L). The system's own modules (espeak-ng among them) are found as usual.
Needs a PulseAudio server with a sink named "nullsink" (scripts/audio-sink.sh).
"""
import array
import math
import os
import shutil
import signal
import subprocess
import tempfile
import time


class Unavailable(Exception):
    """speech-dispatcher cannot run here; the message says why."""


class PrivateSpeechd:
    def __init__(self, module, models, extra_config=""):
        self.work = tempfile.mkdtemp(prefix="wendra-speechd-")
        data = os.path.join(self.work, "data")
        modules = os.path.join(self.work, "libexec", "speech-dispatcher-modules")
        conf = os.path.join(self.work, "conf")
        self.log_dir = os.path.join(self.work, "log")
        for folder in (data, modules, os.path.join(conf, "modules"), self.log_dir):
            os.makedirs(folder)
        os.symlink(os.path.abspath(module), os.path.join(modules, "sd_wendra"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('AudioOutputMethod "pulse"\nDefaultVolume 100\nLogLevel 3\n' + extra_config)
        with open(os.path.join(conf, "modules", "wendra.conf"), "w") as f:
            f.write('WendraModelsDirectory "%s"\n' % os.path.abspath(models))
        self.socket_path = os.path.join(self.work, "speechd.sock")
        os.environ.update({"XDG_DATA_HOME": data, "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
                           "XDG_CACHE_HOME": os.path.join(self.work, "cache"),
                           "SPEECHD_ADDRESS": "unix_socket:" + self.socket_path})
        # The server's standard error, which its modules inherit, goes to a file: a pipe nobody
        # reads would fill up and stall them.
        self.stderr = open(os.path.join(self.log_dir, "stderr"), "w+")
        self.server = subprocess.Popen(
            ["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-S", self.socket_path, "-c", "unix_socket",
             "-P", os.path.join(self.work, "pid"), "-L", self.log_dir],
            stdout=subprocess.DEVNULL, stderr=self.stderr)
        deadline = time.monotonic() + 30
        while not os.path.exists(self.socket_path):
            if self.server.poll() is not None:
                self.stderr.seek(0)
                self.close()
                raise Unavailable("speech-dispatcher cannot run here: " + self.stderr.read()[-400:])
            if time.monotonic() > deadline:
                self.close()
                raise Unavailable("speech-dispatcher did not open its socket within 30 s")
            time.sleep(0.02)

    def say(self, *arguments, timeout=120):
        return subprocess.run(["spd-say", *arguments], capture_output=True, text=True, timeout=timeout)

    def close(self):
        if self.server.poll() is None:
            self.server.send_signal(signal.SIGTERM)
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class Recorder:
    """The null sink's monitor, recorded with parec as 16-bit mono samples at `rate`. Positions are
    sample indices into the recording; the recording runs a few tens of milliseconds behind the
    sink (parec's own latency), the same for everything measured through it."""

    def __init__(self, path, rate=16000):
        self.path, self.rate = path, rate
        with open(path, "wb") as out:
            self.process = subprocess.Popen(
                ["parec", "--device=nullsink.monitor", "--format=s16le", "--rate=%d" % rate, "--channels=1",
                 "--latency-msec=10"], stdout=out)
        deadline = time.monotonic() + 10
        while self.position() < rate // 5:
            if time.monotonic() > deadline:
                raise Unavailable("parec records nothing from nullsink.monitor")
            time.sleep(0.02)

    def position(self):
        return os.path.getsize(self.path) // 2

    def samples(self, first=0, last=None):
        data = array.array("h")
        with open(self.path, "rb") as f:
            f.seek(first * 2)
            raw = f.read(-1 if last is None else max(0, (last - first) * 2))
        data.frombytes(raw[:len(raw) // 2 * 2])
        return data

    def windows(self, first, last=None, ms=5):
        """(start position, RMS) of consecutive windows of `ms` milliseconds from `first` on."""
        samples = self.samples(first, last)
        size = self.rate * ms // 1000
        out = []
        for i in range(0, len(samples) - size + 1, size):
            chunk = samples[i:i + size]
            out.append((first + i, math.sqrt(sum(s * s for s in chunk) / size)))
        return out

    def loudest(self, first, last=None):
        return max((rms for _, rms in self.windows(first, last, 50)), default=0.0)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
