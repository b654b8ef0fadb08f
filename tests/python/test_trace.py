# thinlab.trace: polylines of (row, column) points on the skeleton, within the tolerance of
# every skeleton pixel, for any kind and strides of array.
import json

import numpy as np
import pytest

import thinlab
from conftest import drawing, write_pgm


@pytest.fixture(scope="module")
def skeleton():
    return thinlab.thin(drawing(96, 130, seed=5), "distpeel")


def distances_to_polylines(pixels, polylines):
    """For each (row, column) pixel, its distance to the nearest segment or point."""
    starts = np.concatenate([line[:-1] if len(line) > 1 else line for line in polylines])
    ends = np.concatenate([line[1:] if len(line) > 1 else line for line in polylines])
    p, a, b = pixels[:, None, :].astype(float), starts[None].astype(float), ends[None].astype(float)
    span = b - a
    length2 = np.maximum((span**2).sum(-1), 1e-12)
    t = np.clip(((p - a) * span).sum(-1) / length2, 0, 1)
    return np.hypot(*np.moveaxis(p - (a + t[..., None] * span), -1, 0)).min(axis=1)


@pytest.mark.parametrize("tolerance", [0, 1.0, 2.5])
def test_polylines_lie_on_the_skeleton_and_cover_it(skeleton, tolerance):
    polylines = thinlab.trace(skeleton, tolerance)
    assert all(line.dtype == np.int64 and line.ndim == 2 and line.shape[1] == 2
               for line in polylines)
    points = np.concatenate(polylines)
    assert skeleton[points[:, 0], points[:, 1]].all()
    pixels = np.argwhere(skeleton)
    assert distances_to_polylines(pixels, polylines).max() <= tolerance + 1e-9
    if tolerance == 0:
        assert {tuple(p) for p in points} == {tuple(p) for p in pixels}


def test_a_line_is_its_two_ends_and_a_ring_closes():
    line = np.zeros((5, 9), bool)
    line[2, 1:8] = True
    assert [p.tolist() for p in thinlab.trace(line)] == [[[2, 1], [2, 7]]]
    ring = np.zeros((6, 7), np.uint8)
    ring[1:5, 1:6] = 255
    ring[2:4, 2:5] = 0
    (loop,) = thinlab.trace(ring, 0)
    assert len(loop) == 14 + 1 and (loop[0] == loop[-1]).all()


@pytest.mark.parametrize("form", [
    lambda a: a.astype(np.uint8),
    lambda a: np.ascontiguousarray(a[:, ::-1])[:, ::-1],
    lambda a: np.ascontiguousarray(a.T).T,
], ids=["uint8", "columns reversed", "column major"])
def test_any_form_of_the_skeleton_gives_the_same_polylines(skeleton, form):
    expected = [line.tolist() for line in thinlab.trace(skeleton)]
    assert [line.tolist() for line in thinlab.trace(form(skeleton))] == expected


@pytest.mark.parametrize("shape", [(0, 0), (0, 5), (4, 0)])
def test_empty_arrays_have_no_polylines(shape):
    assert thinlab.trace(np.zeros(shape, bool)) == []


@pytest.mark.parametrize("call, message", [
    (lambda: thinlab.trace(np.ones((3, 3), bool), -1), "tolerance"),
    (lambda: thinlab.trace(np.ones((3, 3), bool), float("nan")), "tolerance"),
    (lambda: thinlab.trace(np.ones((3, 3))), "skeleton must be.*not float64"),
    (lambda: thinlab.trace(np.ones((3, 3, 1), bool)), "skeleton must be a 2-D array"),
])
def test_wrong_input_raises_a_clear_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def command_polylines(command, files, image, *arguments):
    """The thinlab trace command's polylines of image as trace gives them."""
    write_pgm(files / "drawing.pgm", image)
    command("trace", files / "drawing.pgm", *arguments, "-o", files / "lines.json")
    written = json.loads((files / "lines.json").read_text())["polylines"]
    # The file's points are (x, y); a closed one's first point is not repeated at its end.
    return [[[y, x] for x, y in line["points"] + line["points"][:1] * line["closed"]]
            for line in written]


@pytest.mark.parametrize("scheme_name, tolerance", [("distpeel", 1.0), ("guo-hall", 0), ("thin", 2.5)])
def test_polylines_equal_the_command(scheme_name, tolerance, gray, command, files):
    expected = command_polylines(command, files, gray, "--scheme", scheme_name,
                                 "--tolerance", tolerance)
    traced = thinlab.trace(thinlab.thin(gray, scheme_name), tolerance)
    assert [line.tolist() for line in traced] == expected


def test_a_skeleton_with_a_loop_equals_the_command(command, files):
    rows, columns = np.mgrid[0:40, 0:60]
    ring = np.abs(np.hypot(rows - 20, columns - 20) - 12) < 0.8
    line = (rows == 30) & (columns > 36)
    skeleton = thinlab.thin(ring | line, "zhang-suen")
    expected = command_polylines(command, files, skeleton * np.uint8(255), "--scheme", "none")
    assert any(points[0] == points[-1] for points in expected if len(points) > 2)
    assert [points.tolist() for points in thinlab.trace(skeleton)] == expected
