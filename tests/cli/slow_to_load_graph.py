"""Writes a tiny ONNX graph that takes ONNX Runtime a long time to load.

Its output needs the fourth power of an N x N matrix of ones, all of it constant, so ONNX Runtime
folds the two matrix products while it creates the session (about 0.9 TFLOP for N = 6000, tens of
seconds of CPU), long before anything runs. The tests put it where a model graph belongs to stop
`wendra` in the middle of a load. Usage: slow_to_load_graph.py OUT.onnx
"""
import sys

from onnx import TensorProto, helper, save

N = 6000
one = helper.make_tensor("one", TensorProto.FLOAT, [1], [1.0])
nodes = [
    helper.make_node("ConstantOfShape", ["shape"], ["ones"], value=one),
    helper.make_node("MatMul", ["ones", "ones"], ["square"]),
    helper.make_node("MatMul", ["square", "square"], ["fourth"]),
    helper.make_node("ReduceSum", ["fourth"], ["total"], keepdims=0),
    helper.make_node("Add", ["latent", "total"], ["wav_tts"]),
]
graph = helper.make_graph(
    nodes,
    "slow_to_load",
    [helper.make_tensor_value_info("latent", TensorProto.FLOAT, [1])],
    [helper.make_tensor_value_info("wav_tts", TensorProto.FLOAT, [1])],
    [helper.make_tensor("shape", TensorProto.INT64, [2], [N, N])],
)
save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], ir_version=8), sys.argv[1])
