"""Batches of picture files on a dask.distributed cluster, one task per file."""

import os

import numpy as np


def _processors():
    """The processors this process may run on (its affinity), as the library counts them."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _output_name(path, out_dir, to):
    stem, extension = os.path.splitext(os.path.basename(os.fspath(path)))
    if to:
        extension = "." + to.lstrip(".")
    return os.path.join(os.fspath(out_dir), stem + extension)


def _identity(path):
    """The same file for the purpose of overwriting: its inode when it exists, else its name."""
    try:
        st = os.stat(path)
        return ("inode", st.st_dev, st.st_ino)
    except OSError:
        return ("name", os.path.normpath(os.path.abspath(path)))


def _refusals(inputs, outputs):
    """The reason each job is refused before anything runs, or None."""
    reasons = [None] * len(inputs)
    inputs_seen = {_identity(p) for p in inputs}
    writers = {}
    for i, (source, output) in enumerate(zip(inputs, outputs)):
        identity = _identity(output)
        if identity in inputs_seen:
            reason = f"refusing to overwrite the input '{output}'"
            if _identity(source) != identity:
                reason += f" with the result of '{source}'"
            reasons[i] = reason
        elif identity in writers:
            reasons[i] = (f"refusing to write '{output}' from both "
                          f"'{inputs[writers[identity]]}' and '{source}'")
        else:
            writers[identity] = i
    return reasons


def _run_one(source, output, pipeline, dtype):
    """One task: load, apply the pipeline, save. The reason of a failure, or None."""
    from . import _kivlib

    _kivlib.set_num_threads(1)  # the workers are the parallelism
    try:
        result = pipeline(_kivlib.load(source, dtype=np.dtype(dtype)))
        _kivlib.save(output, result)
    except Exception as error:  # a failed file is reported, never fatal
        return f"{type(error).__name__}: {error}"
    return None


def batch(client, inputs, pipeline, out_dir, to=None, dtype=np.uint8):
    """Runs pipeline over many picture files on a dask.distributed client.

    Each task loads one input with dtype (keeping its channels), applies pipeline (a function
    from array to array) and saves the result into out_dir, under the input's stem with the
    extension to (the input's own when to is None). With client=None a LocalCluster of worker
    processes, one per core with one thread each, runs the batch and is closed afterwards.

    Returns a list of (input, output, error) records in input order: error is None when the
    output was written, else the reason. A failed file never stops the others. Outputs that
    would overwrite an input, or that two inputs would write, are refused before anything runs.
    Each task sets the library's own threads to 1 in its worker: the workers are the
    parallelism. The functions must be importable or picklable by the workers (dask's
    cloudpickle).
    """
    inputs = [os.fspath(p) for p in inputs]
    outputs = [_output_name(p, out_dir, to) for p in inputs]
    errors = _refusals(inputs, outputs)
    os.makedirs(out_dir, exist_ok=True)
    jobs = [i for i, e in enumerate(errors) if e is None]
    dtype = np.dtype(dtype).str

    own = None
    if client is None:
        from dask.distributed import Client, LocalCluster

        cluster = LocalCluster(n_workers=_processors(), threads_per_worker=1,
                               processes=True, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0")
        client = Client(cluster)
        own = (client, cluster)
    try:
        futures = client.map(_run_one, [os.path.abspath(inputs[i]) for i in jobs],
                             [os.path.abspath(outputs[i]) for i in jobs], pure=False,
                             pipeline=pipeline, dtype=dtype)
        for i, future in zip(jobs, futures):
            try:
                errors[i] = future.result()
            except Exception as error:  # the task itself was lost (a worker died)
                errors[i] = f"{type(error).__name__}: {error}"
    finally:
        if own is not None:
            own[0].close()
            own[1].close()
    return list(zip(inputs, outputs, errors))
