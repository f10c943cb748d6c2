"""The registry of shapes: every module here but base.py registers one, with @register.
It holds no shape of its own, and runs nothing."""

import importlib
import pkgutil

_registered = []
_loaded = False


def register(shape_class):
    """Registers one instance of a Shape class; used as its decorator."""
    _registered.append(shape_class())
    return shape_class


def _load():
    global _loaded
    if not _loaded:
        _loaded = True
        for module in pkgutil.iter_modules(__path__):
            if module.name != "base":
                importlib.import_module(f"{__name__}.{module.name}")


def ordered():
    """Every shape, in the order they are reported (their `order`)."""
    _load()
    return sorted(_registered, key=lambda shape: shape.order)


def names():
    return tuple(shape.name for shape in ordered())


def schema_shapes():
    """The shapes that generate a schema of their own."""
    return [shape for shape in ordered() if shape.has_schema]


def derived_shapes():
    """The shapes that measure a variant of the schema shapes' commands."""
    return [shape for shape in ordered() if not shape.has_schema]
