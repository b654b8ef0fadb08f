# The thinlab package: the compiled extension's calls under their public names. The
# package's docstring is the extension's, so that help(thinlab) shows the same text.
from . import _thinlab
from ._thinlab import Error, measure, schemes, thin, trace

__doc__ = _thinlab.__doc__
__all__ = ["Error", "measure", "schemes", "thin", "trace"]
