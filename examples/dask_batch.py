#!/usr/bin/python3
"""The gallery's spectrum pipeline over a folder of pictures, on Dask's distributed scheduler.

Each picture is loaded as grey, padded to powers of two and transformed; the log of one plus
the magnitude is centred and scaled so that the largest value is 255, and saved under the
picture's stem in OUT_DIR. The outputs equal, byte for byte, what
`kiv fft IN OUT` writes (its default view: --centre --log).

    dask_batch.py IN_DIR OUT_DIR                      # a local cluster, one worker per core
    dask_batch.py IN_DIR OUT_DIR --workers 4          # ... of four worker processes
    dask_batch.py IN_DIR OUT_DIR --scheduler tcp://10.0.0.5:8786   # a running dask-scheduler

With --scheduler, the workers are whatever `dask-worker ADDRESS` processes have joined that
scheduler; they need kivlib importable and the folders at the same paths. Exit status 0 when
every picture was written, 1 when any failed (each failure is named on standard error).
"""

import argparse
import os
import sys

import numpy as np

import kivlib


def _processors():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def spectrum_view(picture):
    """log(1 + |FFT|) of a picture's grey, zero frequency in the middle, largest value 255."""
    grey = kivlib.color_to_gray(picture) if picture.ndim == 3 else picture
    floats = kivlib.convert(grey, np.float32)
    h, w = floats.shape
    spectrum = kivlib.fft(floats, (kivlib.fft_size(h), kivlib.fft_size(w)))
    view = kivlib.centre_spectrum(kivlib.log_plus_one(kivlib.magnitude(spectrum)))
    return kivlib.scale_to_8u(view, 0.0)  # 0 ... the largest value


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("in_dir", help="folder of pictures")
    parser.add_argument("out_dir", help="folder of the spectra (made when missing)")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="a running dask-scheduler")
    parser.add_argument("--workers", type=int, help="local worker processes (default: cores)")
    parser.add_argument("--to", default="bmp", help="extension of the outputs (default: bmp)")
    args = parser.parse_args(argv)

    inputs = sorted(os.path.join(args.in_dir, name) for name in os.listdir(args.in_dir)
                    if os.path.isfile(os.path.join(args.in_dir, name)))

    from dask.distributed import Client, LocalCluster

    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers or _processors(),
                               threads_per_worker=1, processes=True, host="127.0.0.1",
                               dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    try:
        records = kivlib.batch(client, inputs, spectrum_view, args.out_dir, to=args.to,
                               dtype=np.uint8)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()

    failed = [(source, error) for source, _, error in records if error is not None]
    for source, error in failed:
        print(f"dask_batch: {source}: {error}", file=sys.stderr)
    print(f"dask_batch: {len(records)} files, {len(records) - len(failed)} written, "
          f"{len(failed)} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
