"""The shipped stubs and docstrings describe the functions the package has."""

import ast
import inspect
import pathlib
import re

import kivlib

STUB = pathlib.Path(kivlib.__file__).with_name("__init__.pyi")


def _stubbed():
    tree = ast.parse(STUB.read_text())
    functions = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            a = node.args
            functions[node.name] = [x.arg for x in a.posonlyargs + a.args + a.kwonlyargs]
    return functions


def _documented(function):
    """Parameter names of the signature that opens a docstring (or of a Python function)."""
    if inspect.isfunction(function):
        return list(inspect.signature(function).parameters)
    first = function.__doc__.split("\n\n")[0].replace("\n", " ")
    match = re.match(rf"{function.__name__}\((.*?)\)\s*->", first)
    assert match, f"{function.__name__}: the docstring does not open with its signature"
    names = [p.split("=")[0].strip() for p in match.group(1).split(",")]
    return [n for n in names if n and n != "*"]


def test_every_public_function_has_a_stub_with_its_parameters():
    stubbed = _stubbed()
    public = [n for n in kivlib.__all__ if n != "__version__"]
    assert sorted(stubbed) == sorted(public)
    for name in public:
        function = getattr(kivlib, name)
        assert function.__doc__ and len(function.__doc__) > 80, name
        assert _documented(function) == stubbed[name], name


def test_version_is_the_projects():
    assert re.fullmatch(r"\d+\.\d+\.\d+", kivlib.__version__)
