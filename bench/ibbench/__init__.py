"""The benchmark of bench/run, as a package: shapes, runner, report, command line.
Imported by bench/run only; it runs nothing when imported."""
