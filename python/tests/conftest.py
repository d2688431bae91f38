"""Shared helpers of the package's tests."""
import pytest

import mvtbox
from mvtbox import _native


def needs(*names):
    """Skips a test when the library lacks one of the functions named."""
    missing = [name for name in names if not _native.has(name)]
    return pytest.mark.skipif(bool(missing), reason="the library has no " + ", ".join(missing))


needs_general = needs("mvtbox_general_probability_batch", "mvtbox_general_probability")
needs_log = needs("mvtbox_log_probability", "mvtbox_log_probability_batch")
needs_boundary = needs("mvtbox_validate", "mvtbox_matrix_pack", "mvtbox_get_limits")


@pytest.fixture
def context():
    return mvtbox.Context(seed=2024)
