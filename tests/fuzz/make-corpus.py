#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (tests/fuzz/corpus/<target>/) in their input
encoding: one valid configuration per node family for the op-configuration targets, and a few
valid calls for the others. Run from anywhere; files are rewritten."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Data type positions in the decoder's table.
F32, U8Q, I32, U32 = 0, 1, 2, 3
APP_WRITE, APP_READ, NATIVE, STATIC = 0, 1, 3, 4
ELEMENT = {F32: 4, U8Q: 1, I32: 4, U32: 4}


def text(s):
    b = s.encode()
    return bytes([len(b)]) + b


def tensor(tid, ttype, dims, dtype=F32, data=None):
    out = bytes([tid, ttype, 0, dtype, len(dims), 0]) + bytes(dims)
    out += bytes([2, 0]) + struct.pack('<fi', 0.0, 0)  # no quantization, scale/offset block
    out += bytes([0])  # raw memory
    if data is None:
        out += bytes([4, 7])  # exact size, values near 1
    else:
        n = ELEMENT[dtype]
        for d in dims:
            n *= d
        raw = b''.join(struct.pack('<f' if dtype == F32 else '<i', v) for v in data)
        assert len(raw) == n
        out += bytes([8]) + raw  # exact size, these bytes
    return out


def scalar(name, dtype, value):
    return bytes([0, 0xC0]) + text(name) + bytes([dtype]) + struct.pack('<I', value)


def tparam(name, tid, dims, values, dtype=U32):
    return bytes([1, 0xC0]) + text(name) + tensor(tid, STATIC, dims, dtype, values)


def op(optype, ins, outs, params=()):
    return (text(optype.lower()) + bytes([0, 0x80]) + text(optype) +
            bytes([len(ins), len(outs), len(params), 0]) + b''.join(ins) + b''.join(outs) +
            b''.join(params))


def io(optype, in_dims, out_dims, params=(), extra=()):
    ins = [tensor(1 + i, APP_WRITE, d) for i, d in enumerate(in_dims)] + list(extra)
    outs = [tensor(20 + i, APP_READ, d) for i, d in enumerate(out_dims)]
    return op(optype, ins, outs, params)


FAMILIES = {
    'elementwise_add': io('ElementWiseAdd', [[1, 2, 2, 2], [1, 2, 2, 2]], [[1, 2, 2, 2]]),
    'relu': io('Relu', [[1, 4]], [[1, 4]]),
    'softmax': io('Softmax', [[1, 4]], [[1, 4]], [scalar('beta', F32, 0x3f800000)]),
    'reshape': io('Reshape', [[2, 3]], [[3, 2]]),
    'transpose': io('Transpose', [[2, 3]], [[3, 2]], [tparam('perm', 40, [2], [1, 0])]),
    'concat': io('Concat', [[1, 2], [1, 2]], [[1, 4]], [scalar('axis', U32, 1)]),
    'argmax': io('Argmax', [[2, 3]], [[2]], [scalar('axis', U32, 1)]),
    'conv2d': io('Conv2d', [[1, 3, 3, 1]], [[1, 2, 2, 1]],
                 [tparam('stride', 41, [2], [1, 1]),
                  tparam('pad_amount', 42, [2, 2], [0, 0, 0, 0])],
                 [tensor(2, STATIC, [2, 2, 1, 1], F32, [1, 0, 0, 1]),
                  tensor(3, STATIC, [1], F32, [0.5])]),
    'pool_max': io('PoolMax2d', [[1, 4, 4, 1]], [[1, 2, 2, 1]],
                   [tparam('filter_size', 43, [2], [2, 2]), tparam('stride', 44, [2], [2, 2]),
                    tparam('pad_amount', 46, [2, 2], [0, 0, 0, 0])]),
    'fully_connected': io('FullyConnected', [[1, 4]], [[1, 2]], [],
                          [tensor(2, STATIC, [2, 4], F32, [1, 0, 0, 0, 0, 1, 0, 0]),
                           tensor(3, STATIC, [2], F32, [0, 0])]),
    'reduce_mean': io('ReduceMean', [[2, 3]], [[2]], [tparam('axes', 45, [1], [1])]),
}


def gemm(routine, order, ta, tb, m, n, k, alpha=1, beta=0, lds=(2, 2, 2), seed=7, nan=1):
    def scal(s):
        return bytes([s]) + (bytes([0]) if routine >= 2 else b'')
    return (bytes([routine, order, ta, tb, m, n, k]) + scal(alpha) + scal(beta) + bytes(lds) +
            bytes([seed, nan]))


GEMM = {
    'sgemm_col_nn': gemm(0, 1, 0, 0, 4, 5, 3),
    'sgemm_row_tn_beta': gemm(0, 0, 1, 0, 7, 3, 9, alpha=3, beta=2, lds=(3, 4, 5)),
    'dgemm_col_nt': gemm(1, 1, 0, 1, 6, 2, 5, beta=1),
    'cgemm_row_cc': gemm(2, 0, 2, 2, 3, 3, 4, alpha=4, beta=3),
    'zgemm_col_ct': gemm(3, 1, 2, 1, 5, 4, 2),
    'sgemm_large_k': bytes([0, 1, 0, 0, 0xF0, 0x20, 0, 8, 0xF0, 0x40, 0, 1, 0, 2, 2, 2, 1, 1]),
}


def level3(routine, order, side, uplo, trans, diag, m, n, k, alpha=1, beta=1, lds=3):
    """routine: 4-8 symm, syrk, syr2k, trmm, trsm of float, 9-13 of double."""
    return bytes([routine, order, side, uplo, trans, diag, m, n, k, alpha, beta, 5] + [2] * lds)


GEMM.update({
    'ssymm_left_upper': level3(4, 1, 0, 0, 0, 0, 5, 4, 0),
    'dsymm_right_lower_row': level3(9, 0, 1, 1, 0, 0, 3, 6, 0, alpha=3, beta=0),
    'ssyrk_lower_trans': level3(5, 1, 0, 1, 1, 0, 0, 6, 4, lds=2),
    'dsyr2k_upper_row': level3(11, 0, 0, 0, 0, 0, 0, 5, 3),
    'strmm_left_upper_unit': level3(7, 1, 0, 0, 0, 1, 4, 3, 0, lds=2),
    'dtrmm_right_lower_trans': level3(12, 0, 1, 1, 1, 0, 3, 5, 0, alpha=3, lds=2),
    'strsm_left_lower': level3(8, 1, 0, 1, 0, 0, 6, 2, 0, lds=2),
    'dtrsm_right_upper_trans_unit': level3(13, 0, 1, 0, 1, 1, 4, 4, 0, alpha=4, lds=2),
})

def level3c(routine, order, side, uplo, trans, diag, m, n, k, alpha=(1, 4), beta=(1, None),
            lds=3):
    """routine: 14-21 symm, hemm, syrk, herk, syr2k, her2k, trmm, trsm of complex float,
    22-29 of complex double; a scalar is (real, imaginary or None), as special-value codes."""
    def scal(v):
        return bytes([v[0], 0]) if v[1] is None else bytes([v[0], 1, v[1]])
    return (bytes([routine, order, side, uplo, trans, diag, m, n, k]) + scal(alpha) +
            scal(beta) + bytes([5] + [2] * lds))


GEMM.update({
    'csymm_left_upper': level3c(14, 1, 0, 0, 0, 0, 5, 4, 0),
    'zhemm_right_lower_row': level3c(23, 0, 1, 1, 0, 0, 3, 6, 0, beta=(4, None)),
    'csyrk_upper_conjtrans': level3c(16, 1, 0, 0, 2, 0, 0, 6, 4, lds=2),
    'zherk_lower_trans_row': level3c(25, 0, 0, 1, 1, 0, 0, 5, 3, alpha=(4, None), lds=2),
    'cherk_upper_beta_one': level3c(17, 1, 0, 0, 0, 0, 0, 7, 0, lds=2),
    'zsyr2k_lower': level3c(26, 1, 0, 1, 0, 0, 0, 5, 3),
    'cher2k_upper_row': level3c(19, 0, 0, 0, 2, 0, 0, 6, 4, alpha=(4, 2), beta=(3, None)),
    'ztrmm_left_upper_conj': level3c(28, 1, 0, 0, 2, 0, 4, 3, 0, lds=2),
    'ctrmm_right_lower_unit_row': level3c(20, 0, 1, 1, 1, 1, 3, 5, 0, lds=2),
    'ztrsm_left_lower_conj': level3c(29, 1, 0, 1, 2, 0, 6, 2, 0, lds=2),
    'ctrsm_right_upper_unit': level3c(21, 0, 1, 0, 0, 1, 4, 4, 0, alpha=(4, 4), lds=2),
})

TENSOR = {
    'context_float': bytes([0]) + tensor(1, APP_WRITE, [1, 2, 3]),
    'graph_native': bytes([1]) + tensor(2, NATIVE, [4, 4]),
    'graph_static': bytes([1]) + tensor(3, STATIC, [2], F32, [1.0, 2.0]),
    'both_then_finalize': (bytes([0]) + tensor(4, APP_READ, [3]) + bytes([1]) +
                           tensor(5, NATIVE, [3]) + bytes([6]) + tensor(6, NATIVE, [1])),
}


def info(name, ops, build_id=None, version=None):
    flags = (2 if build_id is not None else 0) | (4 if version else 0)
    out = bytes([flags]) + text(name) + bytes([len(ops)]) + b''.join(text(o) for o in ops)
    if build_id is not None:
        out += text(build_id)
    if version:
        out += bytes(version)
    return out


OPPKG = {
    'one_op': info('fuzz.pkg', ['Add']),
    'three_ops': info('fuzz.pkg', ['Add', 'Mul', 'Sub'], build_id='b1', version=[2, 1, 0, 3, 0, 0]),
    'builtin_name': info('zra.plon', ['Conv2d']),
}

# fuzz_entries: one byte per call, then that call's bytes.
ENTRIES = {
    'properties': bytes([3, 0, 5, 1, 2, 2, 5, 6, 0, 4]),
    'logging': bytes([16, 4, 17, 2, 3, 8, 9, 1, 0, 18]),
    'graph_profile': bytes([3, 19, 2, 8, 10, 1, 1, 13, 1, 1, 0, 12, 1, 1, 14, 0, 1, 1,
                            20, 1, 22, 1, 21, 1, 23, 1, 9, 1, 0, 4]),
    'packages': bytes([3, 7, 0, 0, 7, 1, 0, 7, 3, 1, 27, 5, 4, 7, 0, 0]),
    'binary': bytes([3, 8, 24, 1, 25, 1, 1, 26, 4, 1, 2, 3, 4, 0, 4]),
}

TARGETS = {
    'fuzz_validate': FAMILIES,
    'fuzz_graph': {k: bytes([2]) + v for k, v in FAMILIES.items()},
    'fuzz_tensor': TENSOR,
    'fuzz_gemm': GEMM,
    'fuzz_oppackage_info': OPPKG,
    'fuzz_entries': ENTRIES,
}

for target, seeds in TARGETS.items():
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
