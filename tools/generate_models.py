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


def declare_pipeline_inputs(g, graph, style_ttl_dims, style_dp_dims, channels):
    """Declares the inputs every set's `graph` must accept, in the pipeline's order.

    Returns a dict from input name to value name. A graph that does not need an input still
    declares it, because the pipeline feeds every input by name.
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
            ("text_emb", f32, ["B", 1, "L"]),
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


def write_model_set(staging, graphs, config, indexer, voices):
    """Writes one complete set into `staging`: graphs by graph name, voice styles by voice name."""
    onnx_dir = os.path.join(staging, "onnx")
    voice_dir = os.path.join(staging, "voice_styles")
    os.makedirs(onnx_dir)
    os.makedirs(voice_dir)
    for graph, file_name in GRAPH_FILES.items():
        write_model(os.path.join(onnx_dir, file_name), graphs[graph])
    write_json(os.path.join(onnx_dir, "tts.json"), config)
    write_json(os.path.join(onnx_dir, "unicode_indexer.json"), indexer)
    for voice in VOICES:
        write_json(os.path.join(voice_dir, voice + ".json"), voices[voice])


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

KINDS = {
    "fixture": build_fixture,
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
