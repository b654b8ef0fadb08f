# Shared fixtures of the Python module's tests: drawings made with NumPy, and the thinlab
# command run on PGM files, which both sides read and write without an image library.
import os
import pathlib
import subprocess

import numpy as np
import pytest

import thinlab


def drawing(height, width, seed):
    """Bright strokes 1-12 px wide (lines, a ring, a filled block) on a dark, noisy ground."""
    rng = np.random.default_rng(seed)
    rows, columns = np.mgrid[0:height, 0:width]
    ink = np.zeros((height, width), bool)
    for _ in range(6):
        r0, c0, r1, c1 = rng.uniform(0, 1, 4) * [height, width, height, width]
        half_width = rng.uniform(0.5, 6)
        length = np.hypot(r1 - r0, c1 - c0) + 1e-9
        t = np.clip(((rows - r0) * (r1 - r0) + (columns - c0) * (c1 - c0)) / length**2, 0, 1)
        ink |= np.hypot(rows - r0 - t * (r1 - r0), columns - c0 - t * (c1 - c0)) <= half_width
    radius = np.hypot(rows - height / 2, columns - width / 3)
    ink |= (radius > min(height, width) / 5) & (radius < min(height, width) / 5 + 4)
    ink[height // 8 : height // 4, -width // 4 : -width // 8] = True
    gray = np.where(ink, 215, 45) + rng.normal(0, 12, (height, width))
    return np.clip(gray, 0, 255).astype(np.uint8)


@pytest.fixture(scope="session")
def gray():
    return drawing(96, 130, seed=1)


@pytest.fixture(scope="session")
def ink(gray):
    return gray >= 128


def write_pgm(path, image):
    header = f"P5\n{image.shape[1]} {image.shape[0]}\n255\n".encode()
    path.write_bytes(header + np.ascontiguousarray(image, np.uint8).tobytes())


def read_pgm(path):
    """A binary PGM (P5, 8-bit) or PBM (P4, 1 is black) as a uint8 array."""
    data = path.read_bytes()
    fields, position = [], 0
    while len(fields) < (3 if data[:2] == b"P4" else 4):
        while data[position : position + 1].isspace():
            position += 1
        if data[position : position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    width, height = int(fields[1]), int(fields[2])
    if fields[0] == b"P4":
        bits = np.unpackbits(np.frombuffer(data, np.uint8, offset=position), axis=None)
        rows = bits.reshape(height, -1)[:, :width]
        return np.where(rows == 1, 0, 255).astype(np.uint8)
    assert fields[0] == b"P5" and fields[3] == b"255", fields
    return np.frombuffer(data, np.uint8, width * height, position).reshape(height, width)


@pytest.fixture(scope="session")
def command(tmp_path_factory):
    """Runs the thinlab command: command(*arguments) gives its standard output."""
    bin_dir = os.environ.get("THINLAB_BIN_DIR")
    if not bin_dir:  # pytest run by hand, without ctest's environment
        pytest.skip("THINLAB_BIN_DIR is not set: no thinlab command to compare with")
    path = pathlib.Path(bin_dir, "thinlab")
    assert path.exists(), f"{path} is not built"

    def run(*arguments):
        return subprocess.run([path, *map(str, arguments)], check=True, capture_output=True,
                              text=True).stdout

    return run


@pytest.fixture(scope="session")
def files(tmp_path_factory):
    return tmp_path_factory.mktemp("files")


@pytest.fixture(scope="session")
def run_command(command, files):
    """Thins a gray array with the thinlab command: run_command(scheme, gray, *arguments)."""

    def run(scheme, image, *arguments):
        source, target = files / "in.pgm", files / "out.pgm"
        write_pgm(source, image)
        command(scheme, source, "-o", target, *arguments)
        return read_pgm(target) != 0

    return run


@pytest.fixture(params=list(thinlab.schemes()))
def scheme(request):
    return request.param
