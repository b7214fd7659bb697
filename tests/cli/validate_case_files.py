#!/usr/bin/env python3
"""Checks every case file named on the command line against the case file's
JSON Schema (docs/case.schema.json): exit status 0 when all are valid,
otherwise 1 with each fault on standard error.

    python3 validate_case_files.py SCHEMA FILE.toml...
"""
import json
import sys
import tomllib

import jsonschema


def main():
    with open(sys.argv[1], encoding="utf-8") as file:
        schema = json.load(file)
    validator = jsonschema.Draft7Validator(schema)
    faults = 0
    for path in sys.argv[2:]:
        with open(path, "rb") as file:
            case = tomllib.load(file)
        for error in validator.iter_errors(case):
            faults += 1
            where = ".".join(str(part) for part in error.absolute_path)
            print(f"{path}: {where}: {error.message}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
