# thinlab.measure: the library's measures under their names, for any kind and strides of
# array, against the input ink when given.
import json

import numpy as np
import pytest

import thinlab
from conftest import write_pgm


def picture(*rows):
    return np.array([[c == "#" for c in row] for row in rows])


PLUS = picture(".......",
               "...#...",
               "...#...",
               ".#####.",
               "...#...",
               "...#...",
               ".......")
RING = picture("......",
               ".####.",
               ".#..#.",
               ".#..#.",
               ".####.",
               "......")


@pytest.mark.parametrize("skeleton, expected", [
    (PLUS, {"ink_pixels": 9, "components": 1, "holes": 0, "end_points": 4, "junctions": 1,
            "branches": 4, "loops": 0, "branch_length": 8.0, "removable_pixels": 0}),
    # The square's corners could go without opening the hole or parting the ring.
    (RING, {"ink_pixels": 12, "components": 1, "holes": 1, "end_points": 0, "junctions": 0,
            "branches": 1, "loops": 1, "branch_length": 12.0, "removable_pixels": 4}),
    (np.zeros((0, 4), bool), {"ink_pixels": 0, "components": 0, "branches": 0}),
], ids=["plus", "ring", "empty"])
def test_measures_of_known_figures(skeleton, expected):
    measures = thinlab.measure(skeleton)
    assert {name: measures[name] for name in expected} == expected
    assert "topology_kept" not in measures


@pytest.mark.parametrize("form", [
    lambda a: a.astype(np.uint8) * 255,
    lambda a: np.pad(a, 3)[3:-3, 3:-3],
    lambda a: np.ascontiguousarray(a.T).T,
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],
], ids=["uint8", "inner view", "column major", "every other column"])
def test_any_form_of_the_skeleton_gives_the_same_measures(form):
    assert thinlab.measure(form(PLUS)) == thinlab.measure(PLUS)


def test_measured_against_the_input_ink():
    filled = picture("......",
                     ".####.",
                     ".####.",
                     ".####.",
                     ".####.",
                     "......")
    kept = thinlab.measure(RING, RING)
    assert (kept["input_components"], kept["input_holes"], kept["topology_kept"]) == (1, 1, True)
    assert thinlab.measure(RING, filled)["topology_kept"] is False


@pytest.mark.parametrize("call, message", [
    (lambda: thinlab.measure(np.zeros((3, 3), np.float32)), "skeleton must be.*not float32"),
    (lambda: thinlab.measure(np.zeros((2, 3, 3), bool)), "skeleton must be a 2-D array"),
    (lambda: thinlab.measure(PLUS, np.zeros((7, 6), bool)), "ink must have the shape"),
    (lambda: thinlab.measure(PLUS, np.zeros((7, 7), np.int16)), "ink must be.*not int16"),
])
def test_wrong_input_raises_a_clear_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("scheme_name", ["distpeel", "zhang-suen", "addthin"])
def test_measures_equal_the_command(scheme_name, gray, command, files):
    skeleton = thinlab.thin(gray, scheme_name)
    write_pgm(files / "skeleton.pgm", skeleton * np.uint8(255))
    (printed,) = json.loads(command("measure", files / "skeleton.pgm", "--json"))
    measures = thinlab.measure(skeleton)
    assert measures.pop("branch_length") == pytest.approx(printed.pop("branch_length"), abs=1e-3)
    assert measures == {name: value for name, value in printed.items() if name != "file"}
