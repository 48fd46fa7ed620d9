#!/usr/bin/python3
"""Writes a complete model directory (onnx/ and voice_styles/) for tests, the demo and benchmarks.

    /usr/bin/python3 tools/generate_models.py --kind fixture --out DIR

Each kind is one function that fills a staging directory; the shared helpers below build the
graphs and JSON files. The four graphs always carry the pipeline's tensor names, element types and
shapes, so the application cannot tell a generated set from a downloaded one by its interface.

The output is byte-for-byte reproducible (no timestamps, fixed key order, no randomness without a
fixed seed). The set is written into DIR.tmp and renamed to DIR only when complete, so a run that
is interrupted never leaves a directory that looks finished.

Needs Debian's python3-onnx (1.12: opset 17, IR version 8) and python3-numpy, hence /usr/bin/python3.
"""

import argparse
import json
import math
import os
import shutil
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
IR_VERSION = 8

VOICES = ["F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"]

GRAPH_FILES = {
    "duration_predictor": "duration_predictor.onnx",
    "text_encoder": "text_encoder.onnx",
    "vector_estimator": "vector_estimator.onnx",
    "vocoder": "vocoder.onnx",
}


# ---------------------------------------------------------------------------------------------
# Graph building helpers


class GraphBuilder:
    """Collects nodes and constants for one graph; names every intermediate value uniquely."""

    def __init__(self, name):
        self.name = name
        self.inputs = []
        self.outputs = []
        self.nodes = []
        self.initializers = []
        self._counter = 0

    def _fresh(self, hint):
        self._counter += 1
        return f"{hint}_{self._counter}"

    def input(self, name, elem_type, dims):
        """Declares a graph input; `dims` mixes ints (fixed) and strings (symbolic)."""
        self.inputs.append(helper.make_tensor_value_info(name, elem_type, dims))
        return name

    def output(self, name, elem_type, dims):
        self.outputs.append(helper.make_tensor_value_info(name, elem_type, dims))

    def const(self, value, dtype, hint="const"):
        """A constant held as an initializer (not a graph input, since IR 4 allows that)."""
        name = self._fresh(hint)
        self.initializers.append(numpy_helper.from_array(np.asarray(value, dtype=dtype), name))
        return name

    def op(self, op_type, inputs, output=None, **attrs):
        """Adds one node with a single output and returns that output's name."""
        out = output if output is not None else self._fresh(op_type.lower())
        self.nodes.append(helper.make_node(op_type, list(inputs), [out], name=self._fresh("n_" + op_type), **attrs))
        return out

    # Small compositions used by several kinds.

    def reduce_mean(self, x, axes, keepdims):
        # Opset 17 still takes ReduceMean's axes as an attribute (ReduceSum takes them as an input).
        return self.op("ReduceMean", [x], axes=list(axes), keepdims=int(keepdims))

    def reduce_sum(self, x, axes, keepdims):
        return self.op("ReduceSum", [x, self.const(list(axes), np.int64, "axes")], keepdims=int(keepdims))

    def unsqueeze(self, x, axes):
        return self.op("Unsqueeze", [x, self.const(list(axes), np.int64, "axes")])

    def model(self):
        graph = helper.make_graph(self.nodes, self.name, self.inputs, self.outputs, self.initializers)
        model = helper.make_model(
            graph,
            producer_name="wendra-generate-models",
            producer_version="1",
            opset_imports=[helper.make_opsetid("", OPSET)],
        )
        model.ir_version = IR_VERSION
        onnx.checker.check_model(model, full_check=True)
        return model


def declare_pipeline_inputs(g, graph, style_ttl_dims, style_dp_dims, channels, text_emb_channels=1):
    """Declares the inputs every set's `graph` must accept, in the pipeline's order.

    Returns a dict from input name to value name. A graph that does not need an input still
    declares it, because the pipeline feeds every input by name. The text embedding's shape is the
    set's own business (the pipeline passes it on unchanged): B × `text_emb_channels` × L here.
    """
    f32, i64 = TensorProto.FLOAT, TensorProto.INT64
    t1, t2 = style_ttl_dims
    d1, d2 = style_dp_dims
    inputs_by_graph = {
        "duration_predictor": [
            ("text_ids", i64, ["B", "L"]),
            ("style_dp", f32, ["B", d1, d2]),
            ("text_mask", f32, ["B", 1, "L"]),
        ],
        "text_encoder": [
            ("text_ids", i64, ["B", "L"]),
            ("style_ttl", f32, ["B", t1, t2]),
            ("text_mask", f32, ["B", 1, "L"]),
        ],
        "vector_estimator": [
            ("noisy_latent", f32, ["B", channels, "F"]),
            ("text_emb", f32, ["B", text_emb_channels, "L"]),
            ("style_ttl", f32, ["B", t1, t2]),
            ("latent_mask", f32, ["B", 1, "F"]),
            ("text_mask", f32, ["B", 1, "L"]),
            ("current_step", f32, ["B"]),
            ("total_step", f32, ["B"]),
        ],
        "vocoder": [
            ("latent", f32, ["B", channels, "F"]),
        ],
    }
    return {name: g.input(name, elem, dims) for name, elem, dims in inputs_by_graph[graph]}


def tone(g, samples, sample_rate, frequency_hz):
    """sin(2π·frequency·j / sample_rate) for j = 0 … samples−1, as a float vector [samples].

    `samples` is a scalar int64 value. The sample index is first reduced modulo the tone's period
    in samples (when that is a whole number), so the float phase stays small and the result stays
    accurate to float precision however long the audio is.
    """
    index = g.op("Range", [g.const(0, np.int64), samples, g.const(1, np.int64)])
    period = sample_rate / math.gcd(int(frequency_hz), int(sample_rate)) if float(frequency_hz).is_integer() else None
    if period is not None:
        index = g.op("Mod", [index, g.const(int(period), np.int64, "period")], fmod=0)
    phase = g.op("Mul", [g.op("Cast", [index], to=TensorProto.FLOAT),
                         g.const(2.0 * math.pi * frequency_hz / sample_rate, np.float32, "angular_step")])
    return g.op("Sin", [phase])


# ---------------------------------------------------------------------------------------------
# JSON file helpers


def tts_config(sample_rate, base_chunk_size, chunk_compress_factor, latent_dim, extra=None):
    config = {
        "ae": {"sample_rate": sample_rate, "base_chunk_size": base_chunk_size},
        "ttl": {"chunk_compress_factor": chunk_compress_factor, "latent_dim": latent_dim},
    }
    for key, value in (extra or {}).items():
        config[key] = value
    return config


def style_component(values):
    """A voice-style tensor: `values` is a numpy array of shape [1, X, Y]."""
    return {"data": values.tolist(), "dims": list(values.shape), "type": "float32"}


def write_json(path, value):
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        json.dump(value, out, ensure_ascii=True, separators=(",", ":"))
        out.write("\n")


def write_model(path, model):
    with open(path, "wb") as out:
        out.write(model.SerializeToString(deterministic=True))


def write_model_set(staging, graphs, config, indexer, voices, sizes=None, voice_size=None, description=""):
    """Writes one complete set into `staging`: graphs by graph name, voice styles by voice name.

    `sizes` (file name in onnx/ → bytes), when given, pads those files to exactly that size; the
    padded graphs carry `description` as their doc string. Voice-style files smaller than
    `voice_size` are padded to it.
    """
    sizes = sizes or {}
    onnx_dir = os.path.join(staging, "onnx")
    voice_dir = os.path.join(staging, "voice_styles")
    os.makedirs(onnx_dir)
    os.makedirs(voice_dir)
    for graph, file_name in GRAPH_FILES.items():
        path = os.path.join(onnx_dir, file_name)
        if file_name in sizes:
            write_padded_model(path, graphs[graph], sizes[file_name], description)
        else:
            write_model(path, graphs[graph])
    for file_name, value in (("tts.json", config), ("unicode_indexer.json", indexer)):
        path = os.path.join(onnx_dir, file_name)
        write_json(path, value)
        if file_name in sizes:
            pad_json_file(path, sizes[file_name])
    for voice in VOICES:
        path = os.path.join(voice_dir, voice + ".json")
        write_json(path, voices[voice])
        if voice_size is not None and os.path.getsize(path) < voice_size:
            pad_json_file(path, voice_size)


# ---------------------------------------------------------------------------------------------
# Padding a set to the download list's exact file sizes


def _varint(n):
    out = bytearray()
    while True:
        low, n = n & 0x7F, n >> 7
        out.append(low | (0x80 if n else 0))
        if not n:
            return bytes(out)


_DOC_STRING_TAG = _varint(6 << 3 | 2)  # ModelProto.doc_string, length-delimited
_PADDING_FIELD_MAX = 1 << 20


def _doc_string_payload(total):
    """The payload length n whose doc_string field (tag, length, n bytes) is `total` bytes long, or None."""
    for length_bytes in range(1, 5):
        n = total - len(_DOC_STRING_TAG) - length_bytes
        if n >= 0 and len(_varint(n)) == length_bytes:
            return n
    return None


def _padding_fields(room):
    """Payload lengths of doc_string fields that together take exactly `room` bytes."""
    fields = []
    while room >= 2 * (_PADDING_FIELD_MAX + 8):
        n = _PADDING_FIELD_MAX
        fields.append(n)
        room -= len(_DOC_STRING_TAG) + len(_varint(n)) + n
    if room == 0:
        return fields
    if _doc_string_payload(room) is not None:
        return fields + [_doc_string_payload(room)]
    # Some totals fall between two length-prefix sizes; two fields always fit them.
    for first in range(room // 2, 1, -1):
        a, b = _doc_string_payload(first), _doc_string_payload(room - first)
        if a is not None and b is not None:
            return fields + [a, b]
    raise ValueError(f"cannot pad {room} bytes")


def write_padded_model(path, model, size, doc_string):
    """Writes `model` to `path` as a file of exactly `size` bytes that computes the same thing.

    After the model's own fields come doc_string fields of zero bytes and then `doc_string` itself.
    A protobuf reader keeps only the last occurrence of a singular field, so ONNX Runtime parses the
    padding into one reused buffer and drops it: nothing of it stays in memory, and a 256 MB file
    loads in a small fraction of a second. The zero payloads are skipped with seek, so the file is
    sparse on disk and written at once.
    """
    body = model.SerializeToString(deterministic=True)
    final = _DOC_STRING_TAG + _varint(len(doc_string.encode())) + doc_string.encode()
    room = size - len(body) - len(final)
    if room == 1:
        doc_string += " "
        final = _DOC_STRING_TAG + _varint(len(doc_string.encode())) + doc_string.encode()
        room -= 1
    if room < 0:
        raise ValueError(f"{path}: the model alone takes {len(body) + len(final)} bytes, more than {size}")
    with open(path, "wb") as out:
        out.write(body)
        for n in _padding_fields(room):
            out.write(_DOC_STRING_TAG + _varint(n))
            out.seek(n, os.SEEK_CUR)
        out.write(final)
    if os.path.getsize(path) != size:
        raise AssertionError(f"{path}: {os.path.getsize(path)} bytes instead of {size}")


def pad_json_file(path, size):
    """Grows a JSON file to exactly `size` bytes with white space after the value (still one value)."""
    current = os.path.getsize(path)
    if current > size:
        raise ValueError(f"{path}: {current} bytes, more than {size}")
    with open(path, "rb+") as out:
        out.seek(-1, os.SEEK_END)  # keep the final newline last
        out.write(b" " * (size - current) + b"\n")
    if os.path.getsize(path) != size:
        raise AssertionError(f"{path}: {os.path.getsize(path)} bytes instead of {size}")


# ---------------------------------------------------------------------------------------------
# Kind "fixture": tiny graphs whose outputs the tests predict exactly.
#
#   duration      = 0.05 · Σ text_mask · (1 + mean style_dp)          (seconds)
#   text_emb      = float(text_ids) · text_mask + mean style_ttl
#   next latent   = x + (target − x) / (total_step − current_step),
#                   target[b, c, t] = latent_mask[b, 0, t] · 0.5 · (c + 1) / C
#   wav[b, j]     = mean_c latent[b, c, j // K] · sin(2π · 440 · j / S)
#
# The estimator reaches the target exactly at the last step whatever the noise, so the audio of a
# full synthesis is known in advance.

FIXTURE_SAMPLE_RATE = 8000
FIXTURE_BASE_CHUNK = 64
FIXTURE_COMPRESS = 2
FIXTURE_LATENT_DIM = 4
FIXTURE_CHANNELS = FIXTURE_LATENT_DIM * FIXTURE_COMPRESS
FIXTURE_FRAME_SAMPLES = FIXTURE_BASE_CHUNK * FIXTURE_COMPRESS
FIXTURE_TTL_DIMS = (4, 8)
FIXTURE_DP_DIMS = (2, 4)
FIXTURE_SECONDS_PER_CHARACTER = 0.05
FIXTURE_TONE_HZ = 440.0
FIXTURE_INDEXER_SIZE = 0x3000
FIXTURE_NEGATIVE_ID_CHARACTER = 0x7E  # '~'
FIXTURE_NEGATIVE_ID = -5


def fixture_duration_predictor():
    g = GraphBuilder("fixture_duration_predictor")
    x = declare_pipeline_inputs(g, "duration_predictor", FIXTURE_TTL_DIMS, FIXTURE_DP_DIMS, FIXTURE_CHANNELS)
    characters = g.reduce_sum(x["text_mask"], [1, 2], keepdims=False)
    style_scale = g.op("Add", [g.const(1.0, np.float32, "one"), g.reduce_mean(x["style_dp"], [1, 2], keepdims=False)])
    seconds = g.op("Mul", [characters, g.const(FIXTURE_SECONDS_PER_CHARACTER, np.float32, "seconds_per_character")])
    g.op("Mul", [seconds, style_scale], output="duration")
    g.output("duration", TensorProto.FLOAT, ["B"])
    return g.model()


def fixture_text_encoder():
    g = GraphBuilder("fixture_text_encoder")
    x = declare_pipeline_inputs(g, "text_encoder", FIXTURE_TTL_DIMS, FIXTURE_DP_DIMS, FIXTURE_CHANNELS)
    ids = g.unsqueeze(g.op("Cast", [x["text_ids"]], to=TensorProto.FLOAT), [1])
    masked = g.op("Mul", [ids, x["text_mask"]])
    g.op("Add", [masked, g.reduce_mean(x["style_ttl"], [1, 2], keepdims=True)], output="text_emb")
    g.output("text_emb", TensorProto.FLOAT, ["B", 1, "L"])
    return g.model()


def fixture_vector_estimator():
    g = GraphBuilder("fixture_vector_estimator")
    x = declare_pipeline_inputs(g, "vector_estimator", FIXTURE_TTL_DIMS, FIXTURE_DP_DIMS, FIXTURE_CHANNELS)
    levels = np.array([0.5 * (c + 1) / FIXTURE_CHANNELS for c in range(FIXTURE_CHANNELS)]).reshape(1, -1, 1)
    target = g.op("Mul", [x["latent_mask"], g.const(levels, np.float32, "channel_levels")])
    remaining = g.unsqueeze(g.op("Sub", [x["total_step"], x["current_step"]]), [1, 2])
    step = g.op("Div", [g.op("Sub", [target, x["noisy_latent"]]), remaining])
    g.op("Add", [x["noisy_latent"], step], output="denoised_latent")
    g.output("denoised_latent", TensorProto.FLOAT, ["B", FIXTURE_CHANNELS, "F"])
    return g.model()


def fixture_vocoder():
    g = GraphBuilder("fixture_vocoder")
    x = declare_pipeline_inputs(g, "vocoder", FIXTURE_TTL_DIMS, FIXTURE_DP_DIMS, FIXTURE_CHANNELS)
    amplitude = g.unsqueeze(g.reduce_mean(x["latent"], [1], keepdims=False), [2])  # [B, F, 1]
    per_sample = g.op("Mul", [amplitude, g.const(np.ones((1, 1, FIXTURE_FRAME_SAMPLES)), np.float32, "frame_ones")])
    envelope = g.op("Reshape", [per_sample, g.const([0, -1], np.int64, "batch_rows")])  # [B, F·K]
    samples = g.op("Squeeze", [g.op("Shape", [envelope], start=1, end=2), g.const([0], np.int64, "axes")])
    g.op("Mul", [envelope, tone(g, samples, FIXTURE_SAMPLE_RATE, FIXTURE_TONE_HZ)], output="wav_tts")
    g.output("wav_tts", TensorProto.FLOAT, ["B", "samples"])
    return g.model()


def fixture_voice(index):
    ttl = np.full((1,) + FIXTURE_TTL_DIMS, (index + 1) / 100)
    dp = np.full((1,) + FIXTURE_DP_DIMS, index / 10)
    return {"style_ttl": style_component(ttl), "style_dp": style_component(dp), "type": "fixture voice"}


def build_fixture(staging):
    graphs = {
        "duration_predictor": fixture_duration_predictor(),
        "text_encoder": fixture_text_encoder(),
        "vector_estimator": fixture_vector_estimator(),
        "vocoder": fixture_vocoder(),
    }
    # Extra keys, top level and nested, that the reader must ignore.
    config = tts_config(FIXTURE_SAMPLE_RATE, FIXTURE_BASE_CHUNK, FIXTURE_COMPRESS, FIXTURE_LATENT_DIM,
                        extra={"tts_version": "fixture", "dp": {"note": "ignored", "sample_rate": "not-an-integer"}})
    indexer = [v + 1 for v in range(FIXTURE_INDEXER_SIZE)]
    indexer[FIXTURE_NEGATIVE_ID_CHARACTER] = FIXTURE_NEGATIVE_ID
    voices = {name: fixture_voice(i) for i, name in enumerate(VOICES)}
    write_model_set(staging, graphs, config, indexer, voices)


# ---------------------------------------------------------------------------------------------
# Kind "demo": a small formant synthesizer dressed as the four graphs, so the whole application can
# be heard without the downloaded models. docs/demo-voice.md explains the design.
#
#   unicode_indexer  code point → unit id: Latin letters, digits, punctuation, the tag characters,
#                    Cyrillic and Greek letters, Hangul jamo, kana; everything else a babble syllable
#   duration         0.065 s · Σ unit weight over the non-tag characters · voice rate (style_dp)
#   text_emb         per character: its weight (0 inside tags and padding), two sets of acoustic
#                    parameters (first and second half of the character), a pitch offset and the
#                    phrase and word flags; formants scaled by the voice's vocal-tract factor
#   next latent      target + 0.5 · (x − target): each step halves the distance to a target that
#                    depends only on the text and the voice, so 8 steps leave 1/16 of the noise that
#                    4 steps leave. The target holds, per base chunk of 512 samples, 12 synthesis
#                    parameters (voicing, pitch, four formants, three noise bands, breathiness,
#                    bandwidth, spectral tilt), read from the character under that chunk.
#   wav              40 harmonics of the pitch shaped by four formant resonances (one wavetable per
#                    chunk, cross-faded sample by sample) plus band-limited noise for fricatives and
#                    bursts and pitch-synchronous breath noise.

DEMO_SAMPLE_RATE = 44100
DEMO_BASE_CHUNK = 512  # samples per parameter frame
DEMO_COMPRESS = 6  # parameter frames per latent frame
DEMO_LATENT_DIM = 12  # synthesis parameters per parameter frame
DEMO_CHANNELS = DEMO_LATENT_DIM * DEMO_COMPRESS
DEMO_TTL_DIMS = (50, 256)
DEMO_DP_DIMS = (8, 16)
DEMO_SECONDS_PER_UNIT = 0.065
DEMO_STEP_KEEP = 0.5  # fraction of the distance to the target that one denoising step leaves
DEMO_HARMONICS = 40
DEMO_WAVETABLE = 2048
DEMO_NOISE_SAMPLES = 1 << 16
DEMO_OUTPUT_GAIN = 0.35
DEMO_SEED = 20240611

# The download list's exact sizes: the demo set passes the same completeness check as the real one.
DEMO_FILE_SIZES = {
    "duration_predictor.onnx": 3700147,
    "text_encoder.onnx": 36416150,
    "vector_estimator.onnx": 256534781,
    "vocoder.onnx": 101424195,
    "tts.json": 8253,
    "unicode_indexer.json": 277676,
}
DEMO_VOICE_FILE_SIZE = 292000

# Latent parameters, in latent units (values of order 1 so that the noise is of comparable size).
(P_VOICED, P_PITCH, P_F1, P_F2, P_F3, P_F4, P_SIBILANT, P_PALATAL, P_BROAD, P_BREATH, P_BANDWIDTH,
 P_TILT) = range(DEMO_LATENT_DIM)
PITCH_REFERENCE_HZ = 100.0  # P_PITCH is log2(f0 / 100 Hz)
FORMANT_UNITS_HZ = (1000.0, 2500.0, 3500.0, 4500.0)  # P_F1 … P_F4 are F / unit

# Acoustic parameters of half a character: voicing, F1, F2 (Hz), F3 factor, sibilant, palatal and
# broadband noise levels. The noise levels below are relative; FRICATIVE_LEVEL puts a full "s"
# about 9 dB below a full vowel.
PART_FIELDS = 7
NEUTRAL_F1, NEUTRAL_F2 = 500.0, 1450.0
FRICATIVE_LEVEL = 0.45


def _part(voiced=0.0, f1=NEUTRAL_F1, f2=NEUTRAL_F2, f3=1.0, sibilant=0.0, palatal=0.0, broad=0.0):
    return (voiced, f1, f2, f3, sibilant * FRICATIVE_LEVEL, palatal * FRICATIVE_LEVEL, broad * FRICATIVE_LEVEL)


PHONES = {
    "sil": _part(),
    # vowels
    "a": _part(1.0, 750, 1250),
    "e": _part(1.0, 520, 1800),
    "i": _part(0.95, 320, 2250),
    "o": _part(1.0, 520, 900),
    "u": _part(0.9, 340, 850),
    "ae": _part(1.0, 680, 1700),
    "eu": _part(0.9, 360, 1350),
    "schwa": _part(0.9, 500, 1450),
    # approximants and nasals
    "w": _part(0.55, 300, 700),
    "y": _part(0.6, 280, 2150),
    "l": _part(0.6, 380, 1050),
    "r": _part(0.6, 420, 1250, f3=0.62),
    "m": _part(0.38, 280, 1000),
    "n": _part(0.38, 280, 1650),
    # fricatives
    "s": _part(sibilant=0.55, broad=0.04),
    "z": _part(0.3, 300, 1600, sibilant=0.4),
    "sh": _part(palatal=0.5, broad=0.03),
    "zh": _part(0.3, 300, 1900, palatal=0.35),
    "f": _part(broad=0.3),
    "v": _part(0.3, 300, 1200, broad=0.2),
    "th": _part(broad=0.2, sibilant=0.05),
    "h": _part(palatal=0.05, broad=0.2),
    # stops: a closure (silence or a voice bar) and then a burst
    "closure": _part(),
    "voice_bar": _part(0.12, 200, 900),
    "p_burst": _part(palatal=0.05, broad=0.35),
    "t_burst": _part(sibilant=0.35, palatal=0.05, broad=0.15),
    "k_burst": _part(sibilant=0.05, palatal=0.4, broad=0.15),
    "b_release": _part(0.4, 300, 1000, broad=0.15),
    "d_release": _part(0.4, 300, 1700, sibilant=0.15, broad=0.08),
    "g_release": _part(0.4, 300, 1900, palatal=0.15, broad=0.08),
}

# Consonant phones as (first half, second half) when a consonant opens a syllable.
ONSETS = {
    "": ("sil", None), "b": ("voice_bar", "b_release"), "c": ("s", "s"), "ch": ("closure", "sh"),
    "d": ("voice_bar", "d_release"), "f": ("f", "f"), "g": ("voice_bar", "g_release"), "h": ("h", "h"),
    "j": ("voice_bar", "zh"), "k": ("closure", "k_burst"), "l": ("l", "l"), "m": ("m", "m"), "n": ("n", "n"),
    "p": ("closure", "p_burst"), "r": ("r", "r"), "s": ("s", "s"), "sh": ("sh", "sh"), "t": ("closure", "t_burst"),
    "ts": ("t_burst", "s"), "v": ("v", "v"), "w": ("w", "w"), "y": ("y", "y"), "z": ("z", "z"), "th": ("th", "th"),
}

# One character of Latin script: (first half, second half, duration weight, pitch offset in octaves).
LETTERS = {
    "a": ("a", "a", 1.25, 0.0), "b": ("voice_bar", "b_release", 0.85, 0.0), "c": ("s", "s", 1.0, 0.0),
    "d": ("voice_bar", "d_release", 0.85, 0.0), "e": ("e", "e", 1.15, 0.02), "f": ("f", "f", 1.0, 0.0),
    "g": ("voice_bar", "g_release", 0.85, 0.0), "h": ("h", "h", 0.8, 0.0), "i": ("i", "i", 1.1, 0.04),
    "j": ("voice_bar", "zh", 1.0, 0.0), "k": ("closure", "k_burst", 0.9, 0.0), "l": ("l", "l", 0.9, 0.0),
    "m": ("m", "m", 0.95, 0.0), "n": ("n", "n", 0.9, 0.0), "o": ("o", "o", 1.25, -0.02),
    "p": ("closure", "p_burst", 0.9, 0.0), "q": ("closure", "k_burst", 0.9, 0.0), "r": ("r", "r", 0.85, 0.0),
    "s": ("s", "s", 1.1, 0.0), "t": ("closure", "t_burst", 0.85, 0.0), "u": ("u", "u", 1.15, 0.03),
    "v": ("v", "v", 0.9, 0.0), "w": ("w", "w", 0.8, 0.0), "x": ("k_burst", "s", 1.2, 0.0), "y": ("y", "i", 0.9, 0.03),
    "z": ("z", "z", 1.0, 0.0),
    # letters that form KD leaves as they are
    "ß": ("s", "s", 1.2, 0.0), "æ": ("ae", "ae", 1.25, 0.0), "ø": ("eu", "eu", 1.2, 0.0), "œ": ("e", "e", 1.2, 0.0),
    "đ": ("voice_bar", "d_release", 0.85, 0.0), "ł": ("w", "w", 0.85, 0.0), "ı": ("eu", "eu", 1.0, 0.0),
    "ð": ("th", "th", 0.9, 0.0), "þ": ("th", "th", 0.9, 0.0),
}

# Digits are read as a syllable each.
DIGITS = {"0": ("z", "o"), "1": ("w", "a"), "2": ("t_burst", "u"), "3": ("th", "i"), "4": ("f", "o"),
          "5": ("f", "a"), "6": ("s", "i"), "7": ("s", "e"), "8": ("e", "i"), "9": ("n", "a")}
DIGIT_WEIGHT = 1.8

# Silent characters: weight, and whether they end a phrase (pitch declination restarts after it),
# ask a question (final rise) or continue (small rise before a comma).
PAUSES = {
    " ": (0.45, None), ",": (2.2, "comma"), ".": (3.0, "full"), "!": (3.0, "full"), "?": (3.0, "question"),
    ";": (2.4, "full"), ":": (2.4, "full"), "-": (1.0, None), "'": (0.2, None), '"': (0.5, None),
    "(": (0.6, None), ")": (0.6, None), "{": (0.6, None), "}": (0.6, None), "*": (0.4, None),
    "+": (0.6, None), "=": (0.6, None), "%": (0.6, None), "&": (0.6, None), "$": (0.6, None),
    "^": (0.4, None), "~": (0.4, None), "@": (0.6, None),
    "\u3001": (2.2, "comma"), "\u3002": (3.0, "full"), "\uff0c": (2.2, "comma"), "\u300c": (0.5, None),
    "\u300d": (0.5, None), "\u300e": (0.5, None), "\u300f": (0.5, None),
}

# Cyrillic and Greek letters, read through a Latin letter or a digraph.
DIGRAPHS = {"zh": ("zh", "zh"), "ts": ("t_burst", "s"), "ch": ("closure", "sh"), "sh": ("sh", "sh"),
            "yu": ("y", "u"), "ya": ("y", "a"), "th": ("th", "th"), "ks": ("k_burst", "s"), "ps": ("p_burst", "s")}
CYRILLIC = "a b v g d e zh z i y k l m n o p r s t u f h ts ch sh sh - y - e yu ya"
GREEK = "a v g d e z i th i k l m n ks o p r s s t i f h ps o"
GREEK_FIRST = 0x3B1  # α … ω
CYRILLIC_FIRST = 0x430  # а … я

# Hangul conjoining jamo (what form KD makes of Hangul syllables): leading consonants, vowels,
# trailing consonants.
HANGUL_LEADS = "g k n d t r m b p s s - j j ch k t p h".split()
HANGUL_VOWELS = "a ae ya yae eo e yeo ye o wa wae oe yo u wo we wi yu eu ui i".split()
HANGUL_TAILS = "g k k n n n d l l l l l l l l m b b s s ng j ch k t p h".split()

# Kana in code point order, romanized (hiragana; katakana is the same 0x60 higher). Small kana are
# short; the small tsu ("-") is a closure; the combining voicing marks are silent.
KANA = ("a a i i u u e e o o ka ga ki gi ku gu ke ge ko go sa za shi ji su zu se ze so zo ta da chi ji - tsu zu "
        "te de to do na ni nu ne no ha ba pa hi bi pi fu bu pu he be pe ho bo po ma mi mu me mo ya ya yu yu yo "
        "yo ra ri ru re ro wa wa wi we wo n vu ka ke").split()
HIRAGANA_FIRST = 0x3041
KATAKANA_OFFSET = 0x60

# Everything else (other scripts, CJK ideographs, symbols) becomes one of these syllables, chosen by
# code point, so any text at least babbles in a speech-like rhythm.
BABBLE = ["ba", "ti", "ku", "ne", "so", "ma", "ri", "la", "de", "fo", "ha", "yu"]

# Columns of the unit table. The first TEXT_EMB_CHANNELS of them become the text embedding's rows
# (with the weight replaced by the effective weight); the rest only serve the tag analysis.
COL_WEIGHT = 0
COL_PART_A = 1
COL_PART_B = COL_PART_A + PART_FIELDS
COL_PITCH = COL_PART_B + PART_FIELDS
COL_PHRASE_END = COL_PITCH + 1
COL_QUESTION = COL_PHRASE_END + 1
COL_COMMA = COL_QUESTION + 1
COL_WORD_END = COL_COMMA + 1
TEXT_EMB_CHANNELS = COL_WORD_END + 1
COL_TAG_OPEN = TEXT_EMB_CHANNELS  # "<"
COL_TAG_CLOSE = COL_TAG_OPEN + 1  # ">"
COL_TAG_BODY = COL_TAG_CLOSE + 1  # may follow "<": a letter or "/"
COL_LETTER = COL_TAG_BODY + 1  # may precede ">": a letter
TABLE_COLUMNS = COL_LETTER + 1

# The voice parameters are the means of the first rows of style_ttl; the other rows carry no
# information (zero mean) and exist so the tensor has the full model's shape.
(ROW_PITCH, ROW_RANGE, ROW_FORMANT_SCALE, ROW_F3, ROW_F4, ROW_BANDWIDTH, ROW_TILT, ROW_BREATH,
 ROW_LOUDNESS) = range(9)

#             f0 (Hz) intonation formants F3 (Hz) F4 (Hz) bandwidth tilt breath loudness rate
DEMO_VOICES = {
    "F1": (215, 1.00, 1.17, 2950, 4100, 1.00, 0.70, 0.12, 1.00, 1.00),
    "F2": (198, 0.85, 1.13, 2850, 3950, 1.20, 0.90, 0.22, 0.95, 1.05),
    "F3": (232, 1.20, 1.20, 3100, 4300, 0.90, 0.55, 0.08, 1.00, 0.95),
    "F4": (188, 0.90, 1.10, 2800, 3900, 1.10, 0.80, 0.15, 1.00, 1.02),
    "F5": (242, 1.10, 1.22, 3150, 4400, 1.00, 0.65, 0.18, 0.95, 0.97),
    "M1": (112, 0.90, 1.00, 2500, 3500, 1.00, 0.75, 0.08, 1.00, 1.00),
    "M2": (98, 0.80, 0.95, 2400, 3400, 1.15, 0.95, 0.12, 1.00, 1.06),
    "M3": (126, 1.10, 1.03, 2600, 3650, 0.90, 0.60, 0.06, 1.00, 0.96),
    "M4": (105, 0.85, 0.97, 2450, 3450, 1.20, 0.85, 0.18, 1.00, 1.03),
    "M5": (130, 1.15, 1.05, 2650, 3700, 0.95, 0.65, 0.10, 1.00, 0.98),
}


class UnitTable:
    """Assigns one id per distinct unit (a row of acoustic parameters) and collects the rows."""

    def __init__(self):
        self.rows = []
        self._ids = {}

    def add(self, key, row):
        if key not in self._ids:
            self._ids[key] = len(self.rows)
            self.rows.append(row)
        return self._ids[key]

    def syllable(self, onset, vowel, weight, pitch=0.0):
        """A consonant (or none) followed by a vowel, as one character."""
        first, second = ONSETS[onset]
        if second is None:  # no consonant: the vowel throughout
            first = vowel_phone(vowel)
        elif second != first:  # a stop opens the syllable with its burst or release
            first = second
        return self.add(("syllable", onset, vowel, weight),
                        unit_row(first, vowel_phone(vowel), weight, pitch))

    def array(self):
        return np.array(self.rows, dtype=np.float32)


def vowel_phone(name):
    """The phone for a romanized vowel; glides and diphthongs keep their final vowel."""
    for candidate in (name, name[-2:], name[-1:]):
        if candidate in PHONES:
            return candidate
    return "schwa"


def unit_row(first, second, weight, pitch=0.0, pause=None, tag=None, letter=False):
    row = np.zeros(TABLE_COLUMNS)
    row[COL_WEIGHT] = weight
    for column, phone in ((COL_PART_A, first), (COL_PART_B, second)):
        voiced, f1, f2, f3, sibilant, palatal, broad = PHONES[phone]
        row[column:column + PART_FIELDS] = (voiced, f1 / FORMANT_UNITS_HZ[0], f2 / FORMANT_UNITS_HZ[1], f3,
                                            sibilant, palatal, broad)
    row[COL_PITCH] = pitch
    row[COL_PHRASE_END] = pause in ("full", "question", "comma")
    row[COL_QUESTION] = pause == "question"
    row[COL_COMMA] = pause == "comma"
    row[COL_WORD_END] = pause is not None or first == "sil" and second == "sil" and weight > 0
    row[COL_TAG_OPEN] = tag == "<"
    row[COL_TAG_CLOSE] = tag == ">"
    row[COL_TAG_BODY] = letter or tag == "/"
    row[COL_LETTER] = letter
    return row


def romanized_syllable(units, text, weight):
    """A unit for a romanized syllable such as "ka", "shi" or "n"."""
    if text == "n":
        return units.add(("letter", "n", "kana"), unit_row("n", "n", 1.2))
    for length in (2, 1, 0):
        onset, vowel = text[:length], text[length:]
        if onset in ONSETS and vowel:
            return units.syllable(onset, vowel, weight)
    return units.syllable("", text, weight)


def demo_units():
    """The unit table [ids, TABLE_COLUMNS] and the indexer (code point → id) for U+0000 … U+FFFF."""
    units = UnitTable()
    # The babble syllables come first so that the most common ids are short in the JSON file;
    # the last id is a babble syllable too, because the graphs read id -1 (a code point beyond
    # the table) as the last row.
    babble = [romanized_syllable(units, text, 2.0) for text in BABBLE]
    silent = units.add(("silent",), unit_row("sil", "sil", 0.0))
    indexer = [babble[cp % len(BABBLE)] for cp in range(0x10000)]

    for cp in range(0x20):
        indexer[cp] = units.add(("pause", " "), unit_row("sil", "sil", PAUSES[" "][0]))
    for char, (weight, pause) in PAUSES.items():
        indexer[ord(char)] = units.add(("pause", char), unit_row("sil", "sil", weight, pause=pause))
    for char in "<>/":
        indexer[ord(char)] = units.add(("tag", char), unit_row("sil", "sil", 0.0, tag=char))
    for char, (first, second, weight, pitch) in LETTERS.items():
        unit = units.add(("letter", char), unit_row(first, second, weight, pitch, letter=char.isascii()))
        indexer[ord(char)] = unit
        upper = char.upper()
        if upper != char and len(upper) == 1 and upper.isascii() == char.isascii():
            indexer[ord(upper)] = unit
    for char, (first, second) in DIGITS.items():
        indexer[ord(char)] = units.add(("digit", char), unit_row(first, second, DIGIT_WEIGHT))
    # Combining marks (accents after form KD, kana voicing marks), joiners and variation
    # selectors take no time.
    for cp in list(range(0x300, 0x370)) + [0x3099, 0x309A, 0x200C, 0x200D] + list(range(0xFE00, 0xFE10)):
        indexer[cp] = silent

    def latin_sequence(text):
        """The unit of a transliteration: one Latin letter, a consonant digraph or a glide and vowel."""
        if text == "-":
            return silent
        if len(text) == 1:
            return indexer[ord(text)]
        first, second = DIGRAPHS[text]
        return units.add(("latin", text), unit_row(first, second, 1.1))

    for offset, text in enumerate(CYRILLIC.split()):
        indexer[CYRILLIC_FIRST + offset] = latin_sequence(text)
        indexer[CYRILLIC_FIRST - 0x20 + offset] = indexer[CYRILLIC_FIRST + offset]
    for offset, text in enumerate(GREEK.split()):
        indexer[GREEK_FIRST + offset] = latin_sequence(text)
        indexer[GREEK_FIRST - 0x20 + offset] = indexer[GREEK_FIRST + offset]
    indexer[GREEK_FIRST - 0x20 + 17] = babble[0]  # U+03A2 is unassigned

    for offset, onset in enumerate(HANGUL_LEADS):
        first, second = ONSETS["" if onset == "-" else onset]
        if second is None:
            indexer[0x1100 + offset] = silent  # the silent leading ieung
        else:
            indexer[0x1100 + offset] = units.add(("lead", onset), unit_row(first, second, 0.8))
    for offset, vowel in enumerate(HANGUL_VOWELS):
        phone = vowel_phone(vowel)
        glide = "w" if vowel[0] == "w" or vowel in ("oe",) else "y" if vowel[0] == "y" else phone
        indexer[0x1161 + offset] = units.add(("vowel", vowel), unit_row(glide, phone, 1.3))
    for offset, tail in enumerate(HANGUL_TAILS):
        # Final stops are not released: a closure, or the sonorant itself.
        phone = {"n": "n", "ng": "n", "l": "l", "m": "m"}.get(tail, "closure")
        indexer[0x11A8 + offset] = units.add(("tail", phone), unit_row(phone, phone, 0.7))

    assert len(KANA) == 0x3097 - HIRAGANA_FIRST
    for offset, text in enumerate(KANA):
        small = HIRAGANA_FIRST + offset in (0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087,
                                              0x308E, 0x3095, 0x3096)
        unit = units.add(("sokuon",), unit_row("closure", "closure", 1.0)) if text == "-" else \
            romanized_syllable(units, text, 1.2 if small else 2.0)
        indexer[HIRAGANA_FIRST + offset] = unit
        indexer[HIRAGANA_FIRST + KATAKANA_OFFSET + offset] = unit
    # The prolonged sound mark ー: a neutral vowel stands in for the lengthened one.
    indexer[0x30FC] = units.add(("long vowel",), unit_row("schwa", "schwa", 1.0))

    # Id -1 (a code point beyond the table) reads the last row: make it a babble syllable.
    units.add(("fallback",), units.rows[babble[1]].copy())
    return units.array(), indexer


def _select(g, x, index, axis):
    """x[..., index, ...] along `axis`, dropping that axis."""
    return g.op("Gather", [x, g.const(index, np.int64, "index")], axis=axis)


def _slice(g, x, start, end, axis):
    return g.op("Slice", [x, g.const([start], np.int64, "starts"), g.const([end], np.int64, "ends"),
                          g.const([axis], np.int64, "axes")])


def _clip(g, x, low, high):
    return g.op("Clip", [x, g.const(low, np.float32, "low"), g.const(high, np.float32, "high")])


def _scalar(g, value, hint="scalar"):
    return g.const(value, np.float32, hint)


def _voice_parameter(g, style_means, row):
    """One voice parameter [B, 1, 1] from the row means of style_ttl [B, T1]."""
    return g.unsqueeze(_select(g, style_means, row, axis=1), [1, 2])


def demo_character_weights(g, text_ids, text_mask, table):
    """The unit rows [B, L, TABLE_COLUMNS] and the effective weights [B, L] of the characters.

    Characters of a tag ("<en>", "</en>", "<laugh>") weigh nothing: a "<" followed by a letter or
    "/" opens a tag, a ">" after a letter closes it, and everything from an opening "<" to its
    closing ">" is inside. A lone "<" or ">" in the text opens or closes nothing. Padding weighs
    nothing either.
    """
    rows = table.shape[0]
    ids = g.op("Clip", [text_ids, g.const(-1, np.int64, "lowest_id"), g.const(rows - 1, np.int64, "highest_id")])
    units = g.op("Gather", [g.const(table, np.float32, "unit_table"), ids], axis=0)
    mask = g.op("Squeeze", [text_mask, g.const([1], np.int64, "axes")])  # [B, L]
    weight = g.op("Mul", [_select(g, units, COL_WEIGHT, axis=2), mask])

    next_body = g.op("Pad", [_slice(g, _select(g, units, COL_TAG_BODY, axis=2), 1, 2**62, 1),
                             g.const([0, 0, 0, 1], np.int64, "pads")], mode="constant")
    previous_letter = _slice(g, g.op("Pad", [_select(g, units, COL_LETTER, axis=2),
                                             g.const([0, 1, 0, 0], np.int64, "pads")], mode="constant"), 0, -1, 1)
    opens = g.op("Mul", [g.op("Mul", [_select(g, units, COL_TAG_OPEN, axis=2), next_body]), mask])
    closes = g.op("Mul", [g.op("Mul", [_select(g, units, COL_TAG_CLOSE, axis=2), previous_letter]), mask])
    axis = g.const(1, np.int64, "axis")
    depth = g.op("Sub", [g.op("CumSum", [opens, axis]), g.op("CumSum", [closes, axis], exclusive=1)])
    outside = g.op("Sub", [_scalar(g, 1.0, "one"), _clip(g, depth, 0.0, 1.0)])
    return units, g.op("Mul", [weight, outside]), mask


def demo_duration_predictor(table):
    g = GraphBuilder("demo_duration_predictor")
    x = declare_pipeline_inputs(g, "duration_predictor", DEMO_TTL_DIMS, DEMO_DP_DIMS, DEMO_CHANNELS)
    _, weight, _ = demo_character_weights(g, x["text_ids"], x["text_mask"], table)
    units = g.reduce_sum(weight, [1], keepdims=False)
    rate = g.reduce_mean(x["style_dp"], [1, 2], keepdims=False)
    seconds = g.op("Mul", [units, _scalar(g, DEMO_SECONDS_PER_UNIT, "seconds_per_unit")])
    g.op("Mul", [seconds, rate], output="duration")
    g.output("duration", TensorProto.FLOAT, ["B"])
    return g.model()


def demo_text_encoder(table):
    g = GraphBuilder("demo_text_encoder")
    x = declare_pipeline_inputs(g, "text_encoder", DEMO_TTL_DIMS, DEMO_DP_DIMS, DEMO_CHANNELS)
    units, weight, mask = demo_character_weights(g, x["text_ids"], x["text_mask"], table)
    features = g.op("Mul", [_slice(g, units, 1, TEXT_EMB_CHANNELS, 2), g.unsqueeze(mask, [2])])
    # A longer or shorter vocal tract moves F1 and F2 by one factor per voice.
    formant_columns = np.zeros(TEXT_EMB_CHANNELS - 1)
    for part in (COL_PART_A, COL_PART_B):
        formant_columns[part - 1 + 1] = formant_columns[part - 1 + 2] = 1.0
    style_means = g.reduce_mean(x["style_ttl"], [2], keepdims=False)
    scale = g.op("Add", [_scalar(g, 1.0, "one"),
                         g.op("Mul", [g.op("Sub", [_voice_parameter(g, style_means, ROW_FORMANT_SCALE),
                                                   _scalar(g, 1.0, "one")]),
                                      g.const(formant_columns, np.float32, "formant_columns")])])
    embedding = g.op("Concat", [g.unsqueeze(weight, [2]), g.op("Mul", [features, scale])], axis=2)
    g.op("Transpose", [embedding], output="text_emb", perm=[0, 2, 1])
    g.output("text_emb", TensorProto.FLOAT, ["B", TEXT_EMB_CHANNELS, "L"])
    return g.model()


def _segment_progress(g, boundary, starts, ends, position, total):
    """Where each frame stands inside its segment, segments being cut by `boundary` characters.

    boundary, starts, ends: [B, L] (a boundary character's silence is the segment's end);
    position: [B, N]; total: [B, 1]. Returns (progress in [0, 1] of shape [B, N], one-hot [B, N, L]
    of the boundary character that ends the segment).
    """
    is_boundary = g.op("Greater", [g.unsqueeze(boundary, [1]), _scalar(g, 0.5, "half")])
    ends_row = g.unsqueeze(ends, [1])
    starts_row = g.unsqueeze(starts, [1])
    here = g.unsqueeze(position, [2])
    finished = g.op("LessOrEqual", [ends_row, here])
    previous_end = g.op("Where", [g.op("And", [is_boundary, finished]), ends_row, _scalar(g, 0.0, "zero")])
    segment_start = g.op("ReduceMax", [previous_end], axes=[2], keepdims=0)
    pending = g.op("And", [is_boundary, g.op("Not", [finished])])
    next_pause = g.op("Where", [pending, starts_row, _scalar(g, 1e9, "far")])
    segment_end = g.op("Min", [g.op("ReduceMin", [next_pause], axes=[2], keepdims=0), total])
    span = g.op("Max", [g.op("Sub", [segment_end, segment_start]), _scalar(g, 1e-3, "tiny")])
    progress = _clip(g, g.op("Div", [g.op("Sub", [position, segment_start]), span]), 0.0, 1.0)
    ending = g.op("Cast", [g.op("And", [pending, g.op("Equal", [starts_row, g.unsqueeze(segment_end, [2])])])],
                  to=TensorProto.FLOAT)
    return progress, ending


def demo_vector_estimator():
    g = GraphBuilder("demo_vector_estimator")
    x = declare_pipeline_inputs(g, "vector_estimator", DEMO_TTL_DIMS, DEMO_DP_DIMS, DEMO_CHANNELS,
                                text_emb_channels=TEXT_EMB_CHANNELS)
    one = _scalar(g, 1.0, "one")
    emb = x["text_emb"]  # [B, E, L]
    weight = _select(g, emb, COL_WEIGHT, axis=1)  # [B, L]
    axis = g.const(1, np.int64, "axis")
    ends = g.op("CumSum", [weight, axis])
    starts = g.op("Sub", [ends, weight])
    total = g.reduce_sum(weight, [1], keepdims=True)  # [B, 1]

    # The parameter frames of an item's own length spread evenly over its characters' weights.
    frames = g.op("Squeeze", [g.op("Shape", [x["noisy_latent"]], start=2, end=3), g.const([0], np.int64, "axes")])
    chunks = g.op("Mul", [frames, g.const(DEMO_COMPRESS, np.int64, "compress")])
    chunk_index = g.op("Cast", [g.op("Range", [g.const(0, np.int64), chunks, g.const(1, np.int64)])],
                       to=TensorProto.FLOAT)
    own_chunks = g.op("Mul", [g.reduce_sum(x["latent_mask"], [1, 2], keepdims=False),
                              _scalar(g, float(DEMO_COMPRESS), "compress_f")])
    per_chunk = g.op("Div", [total, g.op("Max", [g.unsqueeze(own_chunks, [1]), one])])  # [B, 1]
    position = g.op("Mul", [g.op("Add", [chunk_index, _scalar(g, 0.5, "half")]), per_chunk])  # [B, N]

    here = g.unsqueeze(position, [2])
    inside = g.op("And", [g.op("LessOrEqual", [g.unsqueeze(starts, [1]), here]),
                          g.op("Less", [here, g.unsqueeze(ends, [1])])])
    character = g.op("Cast", [inside], to=TensorProto.FLOAT)  # [B, N, L] one-hot
    selected = g.op("MatMul", [character, g.op("Transpose", [emb], perm=[0, 2, 1])])  # [B, N, E]
    start_here = g.op("MatMul", [character, g.unsqueeze(starts, [2])])  # [B, N, 1]
    weight_here = _slice(g, selected, COL_WEIGHT, COL_WEIGHT + 1, 2)
    within = g.op("Div", [g.op("Sub", [here, start_here]), g.op("Max", [weight_here, _scalar(g, 1e-6, "tiny")])])
    second_half = _clip(g, g.op("Mul", [g.op("Sub", [within, _scalar(g, 0.4, "switch")]), _scalar(g, 5.0, "slope")]),
                        0.0, 1.0)
    part_a = _slice(g, selected, COL_PART_A, COL_PART_A + PART_FIELDS, 2)
    part_b = _slice(g, selected, COL_PART_B, COL_PART_B + PART_FIELDS, 2)
    part = g.op("Add", [part_a, g.op("Mul", [g.op("Sub", [part_b, part_a]), second_half])])  # [B, N, 7]

    def field(index):
        return _select(g, part, index, axis=2)  # [B, N]

    # Intonation: each phrase starts high and falls; a question rises at its end, a phrase before a
    # comma rises a little; each word gets a small rise and fall of its own.
    phrase, phrase_end = _segment_progress(g, _select(g, emb, COL_PHRASE_END, axis=1), starts, ends, position, total)
    asks = g.op("ReduceMax", [g.op("Mul", [phrase_end, g.unsqueeze(_select(g, emb, COL_QUESTION, axis=1), [1])])],
                axes=[2], keepdims=0)
    continues = g.op("ReduceMax", [g.op("Mul", [phrase_end, g.unsqueeze(_select(g, emb, COL_COMMA, axis=1), [1])])],
                     axes=[2], keepdims=0)
    word, _ = _segment_progress(g, _select(g, emb, COL_WORD_END, axis=1), starts, ends, position, total)

    def ramp(progress, begin):
        return _clip(g, g.op("Mul", [g.op("Sub", [progress, _scalar(g, begin, "ramp_begin")]),
                                     _scalar(g, 1.0 / (1.0 - begin), "ramp_slope")]), 0.0, 1.0)

    contour = g.op("Sub", [_scalar(g, 0.12, "phrase_top"), g.op("Mul", [phrase, _scalar(g, 0.26, "declination")])])
    contour = g.op("Add", [contour, g.op("Mul", [g.op("Mul", [asks, ramp(phrase, 0.6)]), _scalar(g, 0.55, "rise")])])
    contour = g.op("Add", [contour, g.op("Mul", [g.op("Mul", [continues, ramp(phrase, 0.7)]),
                                                 _scalar(g, 0.15, "continuation")])])
    contour = g.op("Add", [contour, g.op("Mul", [g.op("Sin", [g.op("Mul", [word, _scalar(g, math.pi, "pi")])]),
                                                 _scalar(g, 0.07, "word_accent")])])
    contour = g.op("Add", [contour, _select(g, selected, COL_PITCH, axis=2)])
    # A slow, small wander keeps long vowels from sounding like a held organ note.
    seconds = g.op("Mul", [chunk_index, _scalar(g, DEMO_BASE_CHUNK / DEMO_SAMPLE_RATE, "chunk_seconds")])
    wander = g.op("Add", [
        g.op("Mul", [g.op("Sin", [g.op("Mul", [seconds, _scalar(g, 2 * math.pi * 2.3, "wander_a")])]),
                     _scalar(g, 0.010, "wander_a_depth")]),
        g.op("Mul", [g.op("Sin", [g.op("Mul", [seconds, _scalar(g, 2 * math.pi * 4.1, "wander_b")])]),
                     _scalar(g, 0.006, "wander_b_depth")])])

    style_means = g.reduce_mean(x["style_ttl"], [2], keepdims=False)  # [B, T1]

    def voice(row):
        return g.op("Squeeze", [_voice_parameter(g, style_means, row), g.const([2], np.int64, "axes")])  # [B, 1]

    loudness = voice(ROW_LOUDNESS)
    flat = g.op("Add", [g.op("Mul", [position, _scalar(g, 0.0, "zero")]), one])  # [B, N] of ones
    pitch = g.op("Add", [g.op("Add", [voice(ROW_PITCH), g.op("Mul", [contour, voice(ROW_RANGE)])]), wander])
    parameters = [None] * DEMO_LATENT_DIM
    parameters[P_VOICED] = g.op("Mul", [field(0), loudness])
    parameters[P_PITCH] = pitch
    parameters[P_F1] = field(1)
    parameters[P_F2] = field(2)
    parameters[P_F3] = g.op("Mul", [field(3), voice(ROW_F3)])
    parameters[P_F4] = g.op("Mul", [flat, voice(ROW_F4)])
    parameters[P_SIBILANT] = g.op("Mul", [field(4), loudness])
    parameters[P_PALATAL] = g.op("Mul", [field(5), loudness])
    parameters[P_BROAD] = g.op("Mul", [field(6), loudness])
    parameters[P_BREATH] = g.op("Mul", [flat, voice(ROW_BREATH)])
    parameters[P_BANDWIDTH] = g.op("Mul", [flat, voice(ROW_BANDWIDTH)])
    parameters[P_TILT] = g.op("Mul", [flat, voice(ROW_TILT)])
    target = g.op("Concat", [g.unsqueeze(p, [1]) for p in parameters], axis=1)  # [B, P, N]

    # Smoothing over neighbouring chunks makes the articulators glide: levels over about 35 ms,
    # pitch and formants over about 80 ms.
    short = [0, 0, 1, 2, 1, 0, 0]
    long = [1, 2, 3, 4, 3, 2, 1]
    kernels = np.zeros((DEMO_LATENT_DIM, 1, 7))
    for p in range(DEMO_LATENT_DIM):
        taps = short if p in (P_VOICED, P_SIBILANT, P_PALATAL, P_BROAD) else long
        kernels[p, 0] = np.array(taps) / sum(taps)
    padded = g.op("Pad", [target, g.const([0, 0, 3, 0, 0, 3], np.int64, "pads")], mode="edge")
    smooth = g.op("Conv", [padded, g.const(kernels, np.float32, "glide")], group=DEMO_LATENT_DIM)

    # Parameter frame j = t · compress + k of parameter p lives in channel p · compress + k, frame t.
    framed = g.op("Reshape", [smooth, g.const([0, DEMO_LATENT_DIM, -1, DEMO_COMPRESS], np.int64, "shape")])
    target_latent = g.op("Reshape", [g.op("Transpose", [framed], perm=[0, 1, 3, 2]),
                                     g.const([0, DEMO_CHANNELS, -1], np.int64, "shape")])
    target_latent = g.op("Mul", [target_latent, x["latent_mask"]])
    remaining = g.op("Mul", [g.op("Sub", [x["noisy_latent"], target_latent]), _scalar(g, DEMO_STEP_KEEP, "keep")])
    g.op("Mul", [g.op("Add", [target_latent, remaining]), x["latent_mask"]], output="denoised_latent")
    g.output("denoised_latent", TensorProto.FLOAT, ["B", DEMO_CHANNELS, "F"])
    return g.model()


def demo_noise_bands():
    """Four looping noise bands [4, DEMO_NOISE_SAMPLES] of unit RMS: sibilant, palatal, broadband, breath.

    Filtered in the frequency domain over one whole period, so each band loops without a seam.
    """
    rng = np.random.default_rng(DEMO_SEED)
    frequencies = np.fft.rfftfreq(DEMO_NOISE_SAMPLES, 1.0 / DEMO_SAMPLE_RATE)

    def band(low, high, slope_db_per_octave=0.0):
        edge = lambda f, corner, order: 1.0 / np.sqrt(1.0 + (f / corner) ** (2 * order))
        shape = (1.0 - edge(frequencies, low, 4)) * edge(frequencies, high, 8)
        shape *= np.power(np.maximum(frequencies, 1.0) / low, slope_db_per_octave / 6.02)
        spectrum = np.fft.rfft(rng.standard_normal(DEMO_NOISE_SAMPLES)) * shape
        signal = np.fft.irfft(spectrum, DEMO_NOISE_SAMPLES)
        return signal / np.sqrt(np.mean(signal ** 2))

    return np.stack([band(4200, 9500), band(2000, 5000), band(900, 8000, -3.0), band(400, 4500, -6.0)])


def demo_vocoder():
    g = GraphBuilder("demo_vocoder")
    x = declare_pipeline_inputs(g, "vocoder", DEMO_TTL_DIMS, DEMO_DP_DIMS, DEMO_CHANNELS)
    framed = g.op("Reshape", [x["latent"], g.const([0, DEMO_LATENT_DIM, DEMO_COMPRESS, -1], np.int64, "shape")])
    chunks = g.op("Reshape", [g.op("Transpose", [framed], perm=[0, 1, 3, 2]),
                              g.const([0, DEMO_LATENT_DIM, -1], np.int64, "shape")])  # [B, P, N]

    def parameter(p, low, high):
        return _clip(g, _select(g, chunks, p, axis=1), low, high)  # [B, N]

    # Clipping keeps any latent, even raw noise, within what the synthesizer can render.
    voiced = parameter(P_VOICED, 0.0, 1.5)
    f0 = g.op("Mul", [g.op("Exp", [g.op("Mul", [parameter(P_PITCH, -0.8, 2.0), _scalar(g, math.log(2.0), "ln2")])]),
                      _scalar(g, PITCH_REFERENCE_HZ, "pitch_reference")])
    formants = [g.op("Mul", [parameter(p, low, high), _scalar(g, unit, "formant_unit")])
                for p, low, high, unit in ((P_F1, 0.15, 1.2, FORMANT_UNITS_HZ[0]), (P_F2, 0.24, 1.3, FORMANT_UNITS_HZ[1]),
                                           (P_F3, 0.43, 1.3, FORMANT_UNITS_HZ[2]), (P_F4, 0.6, 1.3, FORMANT_UNITS_HZ[3]))]
    bandwidth_scale = parameter(P_BANDWIDTH, 0.4, 3.0)
    tilt = parameter(P_TILT, 0.3, 2.5)
    breath = parameter(P_BREATH, 0.0, 1.0)

    # Harmonic amplitudes per chunk: a source falling by `tilt` × 6 dB per octave through four
    # resonances R(f) = F² / sqrt((F² − f²)² + (B·f)²), normalized to the voicing level.
    harmonic = g.const(np.arange(1, DEMO_HARMONICS + 1, dtype=np.float32), np.float32, "harmonics")
    frequency = g.op("Mul", [g.unsqueeze(f0, [2]), harmonic])  # [B, N, H]
    squared = g.op("Mul", [frequency, frequency])
    log_envelope = g.op("Mul", [g.unsqueeze(tilt, [2]),
                                g.const(-np.log(np.arange(1, DEMO_HARMONICS + 1)), np.float32, "log_harmonics")])
    for formant, base_bandwidth in zip(formants, (60.0, 90.0, 150.0, 220.0)):
        centre = g.unsqueeze(formant, [2])
        centre_sq = g.op("Mul", [centre, centre])
        width = g.op("Mul", [g.unsqueeze(bandwidth_scale, [2]), _scalar(g, base_bandwidth, "bandwidth")])
        detune = g.op("Sub", [centre_sq, squared])
        damping = g.op("Mul", [width, frequency])
        magnitude_sq = g.op("Add", [g.op("Mul", [detune, detune]), g.op("Mul", [damping, damping])])
        log_response = g.op("Sub", [g.op("Log", [centre_sq]),
                                    g.op("Mul", [g.op("Log", [magnitude_sq]), _scalar(g, 0.5, "half")])])
        log_envelope = g.op("Add", [log_envelope, log_response])
    envelope = g.op("Exp", [g.op("Sub", [log_envelope, g.op("ReduceMax", [log_envelope], axes=[2], keepdims=1)])])
    norm = g.op("Sqrt", [g.reduce_sum(g.op("Mul", [envelope, envelope]), [2], keepdims=True)])
    amplitudes = g.op("Mul", [g.op("Div", [envelope, norm]), g.unsqueeze(voiced, [2])])

    # One period of the voiced wave per chunk, as a wavetable [B, N, Q].
    table = np.sin(2 * np.pi * np.outer(np.arange(1, DEMO_HARMONICS + 1), np.arange(DEMO_WAVETABLE)) / DEMO_WAVETABLE)
    wavetables = g.op("MatMul", [amplitudes, g.const(table, np.float32, "sine_table")])
    flat_tables = g.op("Reshape", [wavetables, g.const([0, -1], np.int64, "shape")])

    # Per-sample values: chunk values cross-faded linearly over each chunk.
    chunk_count = g.op("Shape", [chunks], start=2, end=3)  # [1]
    samples = g.op("Mul", [chunk_count, g.const([DEMO_BASE_CHUNK], np.int64, "chunk")])
    fade = g.const((np.arange(DEMO_BASE_CHUNK) / DEMO_BASE_CHUNK).reshape(1, 1, -1), np.float32, "fade")
    fade_out = g.op("Sub", [_scalar(g, 1.0, "one"), fade])
    per_sample_shape = g.op("Concat", [g.const([0], np.int64, "batch"), samples], axis=0)

    def per_sample(per_chunk):
        """[B, N] per chunk → [B, N · 512] per sample."""
        following = _slice(g, g.op("Pad", [per_chunk, g.const([0, 0, 0, 1], np.int64, "pads")], mode="edge"), 1,
                           2**62, 1)
        blend = g.op("Add", [g.op("Mul", [g.unsqueeze(per_chunk, [2]), fade_out]),
                             g.op("Mul", [g.unsqueeze(following, [2]), fade])])
        return g.op("Reshape", [blend, per_sample_shape])

    # The glottal phase in cycles, accumulated in double precision so that it stays exact over
    # minutes of audio, then reduced to [0, 1).
    cycles = g.op("CumSum", [g.op("Cast", [g.op("Mul", [per_sample(f0), _scalar(g, 1.0 / DEMO_SAMPLE_RATE, "period")])],
                                   to=TensorProto.DOUBLE), g.const(1, np.int64, "axis")], exclusive=1)
    phase = g.op("Cast", [g.op("Sub", [cycles, g.op("Floor", [cycles])])], to=TensorProto.FLOAT)
    position = g.op("Mul", [phase, _scalar(g, float(DEMO_WAVETABLE), "table_size")])
    lower = g.op("Floor", [position])
    between = g.op("Sub", [position, lower])
    table_size = g.const(DEMO_WAVETABLE, np.int64, "table_size_i")
    lower_index = g.op("Mod", [g.op("Cast", [lower], to=TensorProto.INT64), table_size], fmod=0)
    upper_index = g.op("Mod", [g.op("Add", [lower_index, g.const(1, np.int64, "one_i")]), table_size], fmod=0)

    sample_index = g.op("Range", [g.const(0, np.int64), g.op("Squeeze", [samples, g.const([0], np.int64, "axes")]),
                                  g.const(1, np.int64)])
    chunk_of_sample = g.op("Div", [sample_index, g.const(DEMO_BASE_CHUNK, np.int64, "chunk_i")])
    last_chunk = g.op("Sub", [g.op("Squeeze", [chunk_count, g.const([0], np.int64, "axes")]), g.const(1, np.int64)])
    next_chunk = g.op("Min", [g.op("Add", [chunk_of_sample, g.const(1, np.int64)]), last_chunk])
    this_base = g.op("Mul", [chunk_of_sample, table_size])
    next_base = g.op("Mul", [next_chunk, table_size])
    fade_in = g.op("Div", [g.op("Cast", [g.op("Mod", [sample_index, g.const(DEMO_BASE_CHUNK, np.int64, "chunk_i")],
                                                fmod=0)], to=TensorProto.FLOAT),
                           _scalar(g, float(DEMO_BASE_CHUNK), "chunk_f")])

    def read(base):
        low = g.op("GatherElements", [flat_tables, g.op("Add", [base, lower_index])], axis=1)
        high = g.op("GatherElements", [flat_tables, g.op("Add", [base, upper_index])], axis=1)
        return g.op("Add", [low, g.op("Mul", [g.op("Sub", [high, low]), between])])

    this_wave, next_wave = read(this_base), read(next_base)
    voiced_wave = g.op("Add", [this_wave, g.op("Mul", [g.op("Sub", [next_wave, this_wave]), fade_in])])

    # Noise: the three fricative bands at their levels, and breath noise that follows the voicing
    # level and pulses with the glottal cycle.
    bands = g.op("Gather", [g.const(demo_noise_bands(), np.float32, "noise_bands"),
                            g.op("Mod", [sample_index, g.const(DEMO_NOISE_SAMPLES, np.int64, "noise_period")], fmod=0)],
                 axis=1)  # [4, S]
    noise = None
    for band, level in enumerate([parameter(P_SIBILANT, 0.0, 1.5), parameter(P_PALATAL, 0.0, 1.5),
                                  parameter(P_BROAD, 0.0, 1.5), g.op("Mul", [breath, voiced])]):
        term = g.op("Mul", [per_sample(level), _select(g, bands, band, axis=0)])
        if band == 3:
            pulse = g.op("Add", [_scalar(g, 0.55, "pulse_floor"),
                                 g.op("Mul", [g.op("Cos", [g.op("Mul", [phase, _scalar(g, 2 * math.pi, "two_pi")])]),
                                              _scalar(g, 0.45, "pulse_depth")])])
            term = g.op("Mul", [term, pulse])
        noise = term if noise is None else g.op("Add", [noise, term])

    mix = g.op("Mul", [g.op("Add", [voiced_wave, noise]), _scalar(g, DEMO_OUTPUT_GAIN, "gain")])
    g.op("Clip", [mix, _scalar(g, -1.0, "low"), _scalar(g, 1.0, "high")], output="wav_tts")
    g.output("wav_tts", TensorProto.FLOAT, ["B", "samples"])
    return g.model()


def demo_voice(name):
    f0, intonation, formant_scale, f3, f4, bandwidth, tilt, breath, loudness, rate = DEMO_VOICES[name]
    means = np.zeros(DEMO_TTL_DIMS[0])
    means[ROW_PITCH] = math.log2(f0 / PITCH_REFERENCE_HZ)
    means[ROW_RANGE] = intonation
    means[ROW_FORMANT_SCALE] = formant_scale
    means[ROW_F3] = f3 / FORMANT_UNITS_HZ[2]
    means[ROW_F4] = f4 / FORMANT_UNITS_HZ[3]
    means[ROW_BANDWIDTH] = bandwidth
    means[ROW_TILT] = tilt
    means[ROW_BREATH] = breath
    means[ROW_LOUDNESS] = loudness
    # Zero-mean scatter around each row's value, so the file looks like a learned embedding while
    # the graphs read exactly the row means.
    rng = np.random.default_rng([DEMO_SEED, VOICES.index(name)])

    def scattered(row_means, columns):
        scatter = rng.standard_normal((len(row_means), columns)) * 0.05
        scatter -= scatter.mean(axis=1, keepdims=True)
        return (row_means[:, None] + scatter).astype(np.float32).reshape(1, len(row_means), columns)

    ttl = scattered(means, DEMO_TTL_DIMS[1])
    dp = scattered(np.full(DEMO_DP_DIMS[0], rate), DEMO_DP_DIMS[1])
    return {"style_ttl": style_component(ttl), "style_dp": style_component(dp), "type": "demo voice " + name}


def build_demo(staging):
    table, indexer = demo_units()
    graphs = {
        "duration_predictor": demo_duration_predictor(table),
        "text_encoder": demo_text_encoder(table),
        "vector_estimator": demo_vector_estimator(),
        "vocoder": demo_vocoder(),
    }
    config = tts_config(DEMO_SAMPLE_RATE, DEMO_BASE_CHUNK, DEMO_COMPRESS, DEMO_LATENT_DIM,
                        extra={"tts_version": "wendra-demo-1",
                               "note": "Demo voice made by tools/generate_models.py: a formant synthesizer, "
                                       "not a trained model. See docs/demo-voice.md."})
    voices = {name: demo_voice(name) for name in VOICES}
    write_model_set(staging, graphs, config, indexer, voices, sizes=DEMO_FILE_SIZES,
                    voice_size=DEMO_VOICE_FILE_SIZE,
                    description="Wendra demo voice (formant synthesizer); padded to the size of the full model.")


# ---------------------------------------------------------------------------------------------
# Kind "bench": the full model's dimensions and a comparable amount of compute, with random
# weights (fixed seed). It says nothing; it exists so that benchmarks measure the pipeline around
# graphs that cost what real ones cost (tens of millions of parameters per denoising step and in
# the vocoder), not around the fixture's few additions.

BENCH_SAMPLE_RATE = 44100
BENCH_BASE_CHUNK = 512
BENCH_COMPRESS = 6
BENCH_LATENT_DIM = 24
BENCH_CHANNELS = BENCH_LATENT_DIM * BENCH_COMPRESS
BENCH_TTL_DIMS = (50, 256)
BENCH_DP_DIMS = (8, 16)
BENCH_VOCABULARY = 512
BENCH_TEXT_CHANNELS = 256
BENCH_HIDDEN = 512
BENCH_ATTENTION = 256
BENCH_ESTIMATOR_BLOCKS = 12
BENCH_VOCODER_BLOCKS = 10
BENCH_SECONDS_PER_CHARACTER = 0.065
BENCH_SEED = 1234


class RandomLayers:
    """Adds layers with random weights (scaled by 1/sqrt(fan-in)) to a graph."""

    def __init__(self, g, seed):
        self.g = g
        self.rng = np.random.default_rng(seed)

    def _weights(self, shape, fan_in):
        return (self.rng.standard_normal(shape, dtype=np.float32) / np.float32(math.sqrt(fan_in))).astype(np.float32)

    def conv(self, x, channels_in, channels_out, kernel):
        """1-D convolution over [B, channels_in, T] keeping T."""
        g = self.g
        weights = g.const(self._weights((channels_out, channels_in, kernel), channels_in * kernel), np.float32, "conv_w")
        bias = g.const(np.zeros(channels_out), np.float32, "conv_b")
        return g.op("Conv", [x, weights, bias], pads=[kernel // 2, kernel // 2])

    def linear(self, x, features_in, features_out):
        """x [..., features_in] → [..., features_out]."""
        g = self.g
        product = g.op("MatMul", [x, g.const(self._weights((features_in, features_out), features_in), np.float32, "w")])
        return g.op("Add", [product, g.const(np.zeros(features_out), np.float32, "b")])

    def table(self, rows, columns):
        return self.g.const(self.rng.standard_normal((rows, columns), dtype=np.float32), np.float32, "embedding")


def _silu(g, x):
    return g.op("Mul", [x, g.op("Sigmoid", [x])])


def _rms_norm(g, x, axis):
    mean_square = g.reduce_mean(g.op("Mul", [x, x]), [axis], keepdims=True)
    return g.op("Mul", [x, g.op("Reciprocal", [g.op("Sqrt", [g.op("Add", [mean_square, _scalar(g, 1e-5, "eps")])])])])


def _residual(g, x, update):
    return g.op("Add", [x, g.op("Mul", [update, _scalar(g, 0.5, "residual_scale")])])


def _bench_ids(g, text_ids):
    return g.op("Clip", [text_ids, g.const(0, np.int64, "lowest_id"), g.const(BENCH_VOCABULARY - 1, np.int64, "highest_id")])


def bench_duration_predictor():
    g = GraphBuilder("bench_duration_predictor")
    x = declare_pipeline_inputs(g, "duration_predictor", BENCH_TTL_DIMS, BENCH_DP_DIMS, BENCH_CHANNELS)
    layers = RandomLayers(g, [BENCH_SEED, 1])
    embedded = g.op("Gather", [layers.table(BENCH_VOCABULARY, 64), _bench_ids(g, x["text_ids"])], axis=0)
    h = g.op("Transpose", [embedded], perm=[0, 2, 1])  # [B, 64, L]
    h = _silu(g, layers.conv(h, 64, 256, 5))
    h = g.op("Mul", [_silu(g, layers.conv(h, 256, 256, 5)), x["text_mask"]])
    characters = g.reduce_sum(x["text_mask"], [1, 2], keepdims=False)  # [B]
    pooled = g.op("Div", [g.reduce_sum(h, [2], keepdims=False),
                          g.unsqueeze(g.op("Max", [characters, _scalar(g, 1.0, "one")]), [1])])  # [B, 256]
    style = g.op("Reshape", [x["style_dp"], g.const([0, -1], np.int64, "shape")])
    features = g.op("Concat", [pooled, style], axis=1)
    score = layers.linear(_silu(g, layers.linear(features, 256 + BENCH_DP_DIMS[0] * BENCH_DP_DIMS[1], 256)), 256, 1)
    # A realistic length: 0.065 s per character, give or take 10 % by text and voice.
    factor = g.op("Add", [_scalar(g, 1.0, "one"),
                          g.op("Mul", [g.op("Tanh", [g.op("Squeeze", [score, g.const([1], np.int64, "axes")])]),
                                       _scalar(g, 0.1, "spread")])])
    seconds = g.op("Mul", [characters, _scalar(g, BENCH_SECONDS_PER_CHARACTER, "seconds_per_character")])
    g.op("Mul", [seconds, factor], output="duration")
    g.output("duration", TensorProto.FLOAT, ["B"])
    return g.model()


def bench_text_encoder():
    g = GraphBuilder("bench_text_encoder")
    x = declare_pipeline_inputs(g, "text_encoder", BENCH_TTL_DIMS, BENCH_DP_DIMS, BENCH_CHANNELS)
    layers = RandomLayers(g, [BENCH_SEED, 2])
    embedded = g.op("Gather", [layers.table(BENCH_VOCABULARY, BENCH_TEXT_CHANNELS), _bench_ids(g, x["text_ids"])],
                    axis=0)
    h = layers.conv(g.op("Transpose", [embedded], perm=[0, 2, 1]), BENCH_TEXT_CHANNELS, BENCH_HIDDEN, 5)
    style = layers.linear(g.reduce_mean(x["style_ttl"], [1], keepdims=False), BENCH_TTL_DIMS[1], BENCH_HIDDEN)
    h = g.op("Add", [h, g.unsqueeze(style, [2])])
    for _ in range(4):
        h = _residual(g, h, layers.conv(_silu(g, _rms_norm(g, h, 1)), BENCH_HIDDEN, BENCH_HIDDEN, 5))
    out = layers.conv(_rms_norm(g, h, 1), BENCH_HIDDEN, BENCH_TEXT_CHANNELS, 1)
    g.op("Mul", [out, x["text_mask"]], output="text_emb")
    g.output("text_emb", TensorProto.FLOAT, ["B", BENCH_TEXT_CHANNELS, "L"])
    return g.model()


def bench_vector_estimator():
    g = GraphBuilder("bench_vector_estimator")
    x = declare_pipeline_inputs(g, "vector_estimator", BENCH_TTL_DIMS, BENCH_DP_DIMS, BENCH_CHANNELS,
                                text_emb_channels=BENCH_TEXT_CHANNELS)
    layers = RandomLayers(g, [BENCH_SEED, 3])
    h = layers.conv(x["noisy_latent"], BENCH_CHANNELS, BENCH_HIDDEN, 1)  # [B, H, F]

    # Conditioning on the step (sinusoidal features of current / total) and on the voice.
    progress = g.op("Div", [x["current_step"], g.op("Max", [x["total_step"], _scalar(g, 1.0, "one")])])
    frequencies = g.const(np.exp(np.linspace(0.0, math.log(1000.0), 32)), np.float32, "step_frequencies")
    angles = g.op("Mul", [g.unsqueeze(progress, [1]), frequencies])  # [B, 32]
    step_features = g.op("Concat", [g.op("Sin", [angles]), g.op("Cos", [angles])], axis=1)
    step = layers.linear(_silu(g, layers.linear(step_features, 64, BENCH_HIDDEN)), BENCH_HIDDEN, BENCH_HIDDEN)
    style = layers.linear(g.reduce_mean(x["style_ttl"], [1], keepdims=False), BENCH_TTL_DIMS[1], BENCH_HIDDEN)
    h = g.op("Add", [h, g.unsqueeze(g.op("Add", [step, style]), [2])])

    text = g.op("Transpose", [x["text_emb"]], perm=[0, 2, 1])  # [B, L, 256]
    padding_bias = g.op("Mul", [g.op("Sub", [x["text_mask"], _scalar(g, 1.0, "one")]), _scalar(g, 1e4, "big")])
    for _ in range(BENCH_ESTIMATOR_BLOCKS):
        update = layers.conv(_silu(g, layers.conv(_rms_norm(g, h, 1), BENCH_HIDDEN, BENCH_HIDDEN, 7)),
                             BENCH_HIDDEN, BENCH_HIDDEN, 1)
        h = _residual(g, h, update)
        # Cross-attention from the frames to the characters.
        queries = layers.linear(g.op("Transpose", [_rms_norm(g, h, 1)], perm=[0, 2, 1]), BENCH_HIDDEN, BENCH_ATTENTION)
        keys = layers.linear(text, BENCH_TEXT_CHANNELS, BENCH_ATTENTION)
        values = layers.linear(text, BENCH_TEXT_CHANNELS, BENCH_ATTENTION)
        scores = g.op("Mul", [g.op("MatMul", [queries, g.op("Transpose", [keys], perm=[0, 2, 1])]),
                              _scalar(g, 1.0 / math.sqrt(BENCH_ATTENTION), "attention_scale")])
        weights = g.op("Softmax", [g.op("Add", [scores, padding_bias])], axis=-1)  # [B, F, L]
        attended = layers.linear(g.op("MatMul", [weights, values]), BENCH_ATTENTION, BENCH_HIDDEN)
        h = _residual(g, h, g.op("Transpose", [attended], perm=[0, 2, 1]))
    velocity = layers.conv(_rms_norm(g, h, 1), BENCH_HIDDEN, BENCH_CHANNELS, 1)
    step_size = g.unsqueeze(g.op("Reciprocal", [g.op("Max", [x["total_step"], _scalar(g, 1.0, "one")])]), [1, 2])
    moved = g.op("Add", [x["noisy_latent"], g.op("Mul", [velocity, step_size])])
    g.op("Mul", [moved, x["latent_mask"]], output="denoised_latent")
    g.output("denoised_latent", TensorProto.FLOAT, ["B", BENCH_CHANNELS, "F"])
    return g.model()


def bench_vocoder():
    g = GraphBuilder("bench_vocoder")
    x = declare_pipeline_inputs(g, "vocoder", BENCH_TTL_DIMS, BENCH_DP_DIMS, BENCH_CHANNELS)
    layers = RandomLayers(g, [BENCH_SEED, 4])
    frame_samples = BENCH_BASE_CHUNK * BENCH_COMPRESS
    h = layers.conv(x["latent"], BENCH_CHANNELS, BENCH_HIDDEN, 7)
    for _ in range(BENCH_VOCODER_BLOCKS):
        h = _residual(g, h, layers.conv(_silu(g, _rms_norm(g, h, 1)), BENCH_HIDDEN, BENCH_HIDDEN, 7))
    frames = layers.conv(_silu(g, _rms_norm(g, h, 1)), BENCH_HIDDEN, frame_samples, 1)  # [B, K, F]
    wav = g.op("Reshape", [g.op("Transpose", [frames], perm=[0, 2, 1]), g.const([0, 1, -1], np.int64, "shape")])
    # A small filter at the sample rate, as vocoders end with one.
    post = layers.conv(_silu(g, layers.conv(wav, 1, 16, 15)), 16, 1, 15)
    shaped = g.op("Mul", [g.op("Tanh", [g.op("Add", [wav, post])]), _scalar(g, 0.5, "gain")])
    g.op("Reshape", [shaped, g.const([0, -1], np.int64, "shape")], output="wav_tts")
    g.output("wav_tts", TensorProto.FLOAT, ["B", "samples"])
    return g.model()


def bench_voice(index):
    rng = np.random.default_rng([BENCH_SEED, 100 + index])
    ttl = rng.standard_normal((1,) + BENCH_TTL_DIMS, dtype=np.float32) * np.float32(0.1)
    dp = rng.standard_normal((1,) + BENCH_DP_DIMS, dtype=np.float32) * np.float32(0.1)
    return {"style_ttl": style_component(ttl), "style_dp": style_component(dp), "type": "bench voice"}


def build_bench(staging):
    graphs = {
        "duration_predictor": bench_duration_predictor(),
        "text_encoder": bench_text_encoder(),
        "vector_estimator": bench_vector_estimator(),
        "vocoder": bench_vocoder(),
    }
    config = tts_config(BENCH_SAMPLE_RATE, BENCH_BASE_CHUNK, BENCH_COMPRESS, BENCH_LATENT_DIM,
                        extra={"tts_version": "wendra-bench-1"})
    indexer = [cp % BENCH_VOCABULARY for cp in range(0x10000)]
    voices = {name: bench_voice(i) for i, name in enumerate(VOICES)}
    write_model_set(staging, graphs, config, indexer, voices)


# ---------------------------------------------------------------------------------------------

KINDS = {
    "fixture": build_fixture,
    "demo": build_demo,
    "bench": build_bench,
}


def replace_directory(staging, out):
    """Moves the finished `staging` directory to `out`, replacing any older set there."""
    old = out + ".old"
    if os.path.lexists(old):
        shutil.rmtree(old)
    if os.path.lexists(out):
        os.rename(out, old)
    os.rename(staging, out)
    if os.path.lexists(old):
        shutil.rmtree(old)


def main(argv):
    parser = argparse.ArgumentParser(description="Generate a model set (onnx/ and voice_styles/).")
    parser.add_argument("--kind", required=True, help="one of: " + ", ".join(sorted(KINDS)))
    parser.add_argument("--out", required=True, help="the model directory to write")
    args = parser.parse_args(argv)

    build = KINDS.get(args.kind)
    if build is None:
        print(f"generate_models.py: unknown kind '{args.kind}' (known: {', '.join(sorted(KINDS))})", file=sys.stderr)
        return 2

    out = os.path.abspath(args.out)
    staging = out + ".tmp"
    if os.path.lexists(staging):
        shutil.rmtree(staging)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    os.makedirs(staging)
    build(staging)
    replace_directory(staging, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
