# thinlab.thin on NumPy arrays: the command's results, any strides, edge shapes, clear
# errors and calls from many threads at once.
import concurrent.futures
import doctest

import numpy as np
import pytest

import thinlab
from conftest import drawing


def command_arguments(options):
    names = {"smooth": "--smooth", "level": "--level", "mean_plus": "--mean-plus",
             "band": "--band", "ink": "--ink"}
    arguments = []
    for name, value in options.items():
        text = f"{value[0]}:{value[1]}" if name == "band" else str(value)
        arguments += [names[name], text]
    return arguments


def test_schemes_come_from_the_registry_with_descriptions():
    schemes = thinlab.schemes()
    assert {"thin", "distpeel", "bandthin", "runthin", "runthin2", "addthin", "jointhin",
            "rawpeel", "gridpeel"} <= set(schemes)
    for name, description in schemes.items():
        assert description and f"``{name}``: {description}" in thinlab.thin.__doc__


def test_gray_input_equals_the_command(scheme, gray, run_command):
    assert np.array_equal(thinlab.thin(gray, scheme), run_command(scheme, gray))


def test_bool_input_equals_the_command_on_its_two_levels(scheme, ink, run_command):
    two_level = np.where(ink, 255, 0).astype(np.uint8)
    expected = run_command(scheme, two_level, "--smooth", "0", "--level", "128", "--ink", "light")
    assert np.array_equal(thinlab.thin(ink, scheme), expected)


@pytest.mark.parametrize("scheme_name, options", [
    ("thin", {"smooth": 0, "level": 100}),
    ("distpeel", {"mean_plus": 20, "ink": "dark"}),
    ("addthin", {"band": (40, 200), "smooth": 1}),
    ("runthin", {"ink": "light"}),
])
def test_options_equal_the_command_options(scheme_name, options, gray, run_command):
    expected = run_command(scheme_name, gray, *command_arguments(options))
    assert np.array_equal(thinlab.thin(gray, scheme_name, **options), expected)


VIEWS = {
    "inner rows": lambda a: a[3:-4, 2:-5],  # unit column stride, wider row stride: in place
    "every 2nd row, 3rd column": lambda a: a[::2, ::3],
    "transposed": lambda a: a.T,
    "rows reversed": lambda a: a[::-1],
    "columns reversed": lambda a: a[:, ::-1],
}


@pytest.mark.parametrize("view", VIEWS.values(), ids=VIEWS.keys())
@pytest.mark.parametrize("kind", ["bool", "uint8"])
def test_views_give_the_result_of_their_copies(scheme, view, kind, gray, ink):
    image = view(ink if kind == "bool" else gray)
    before = image.copy()
    result = thinlab.thin(image, scheme)
    assert np.array_equal(result, thinlab.thin(np.ascontiguousarray(image), scheme))
    assert np.array_equal(image, before)


@pytest.mark.parametrize("shape", [(0, 0), (0, 7), (7, 0), (1, 1), (1, 40), (40, 1)])
@pytest.mark.parametrize("kind", ["bool", "uint8"])
def test_small_and_empty_arrays(scheme, shape, kind):
    image = drawing(max(shape[0], 1), max(shape[1], 1), seed=3)[: shape[0], : shape[1]]
    result = thinlab.thin(image >= 128 if kind == "bool" else image, scheme)
    assert result.dtype == bool and result.shape == shape
    assert result.flags.c_contiguous and result.flags.writeable


@pytest.mark.parametrize("call, message", [
    (lambda: thinlab.thin(np.zeros((4, 4))), "image must be an array of bool.*not float64"),
    (lambda: thinlab.thin(np.zeros((4, 4), np.int32)), "not int32"),
    (lambda: thinlab.thin(np.zeros((4, 4, 3), np.uint8)), "2-D.*not 3-D with shape \\(4, 4, 3\\)"),
    (lambda: thinlab.thin(np.zeros(4, bool)), "2-D.*not 1-D"),
    (lambda: thinlab.thin([[1, 2], [3, 4]]), "not int64"),
    (lambda: thinlab.thin(np.zeros((4, 4), bool), "nosuch"), "unknown scheme 'nosuch'.*distpeel"),
    (lambda: thinlab.thin(np.zeros((4, 4), np.uint8), level=9, band=(1, 2)), "at most one"),
    (lambda: thinlab.thin(np.zeros((4, 4), np.uint8), ink="black"), "ink must be"),
    (lambda: thinlab.thin(np.zeros((4, 4), bool), level=9), "apply to uint8 gray images"),
    (lambda: thinlab.thin(np.zeros((4, 4), bool), threads=-1), "threads must be"),
])
def test_wrong_input_raises_a_clear_value_error(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_nested_lists_are_taken_as_arrays():
    ink = [[False, True, False]] * 3
    assert np.array_equal(thinlab.thin(ink, "thin"), thinlab.thin(np.array(ink), "thin"))


@pytest.mark.parametrize("options", [{"level": 256}, {"smooth": 3}, {"band": (-1, 200)}])
def test_settings_out_of_range_raise_the_library_error(options, gray):
    with pytest.raises(thinlab.Error):
        thinlab.thin(gray, "thin", **options)


def test_threads_thinning_at_once_give_the_same_results(scheme):
    images = [drawing(120, 150, seed) for seed in range(8)]
    expected = [thinlab.thin(image, scheme, threads=1) for image in images]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda image: thinlab.thin(image, scheme, threads=1), images * 3))
    for index, result in enumerate(results):
        assert np.array_equal(result, expected[index % len(images)])


@pytest.mark.parametrize("function", [thinlab, thinlab.thin, thinlab.schemes, thinlab.measure,
                                      thinlab.trace],
                         ids=["module", "thin", "schemes", "measure", "trace"])
def test_docstring_examples_hold(function):
    parser, runner = doctest.DocTestParser(), doctest.DocTestRunner()
    runner.run(parser.get_doctest(function.__doc__, {}, function.__name__, None, 0))
    assert runner.failures == 0
