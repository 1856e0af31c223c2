"""The targets of a CMake build as its file API describes them, for the
checks that read the build (check-odr, check-includes). The query is made,
and CMake run once to answer it, when the build has no answer yet."""
import glob
import json
import os
import subprocess


def targets(build):
    """{id: target JSON} of every target of the build's configuration."""
    reply = os.path.join(build, ".cmake", "api", "v1", "reply")
    if not glob.glob(os.path.join(reply, "index-*.json")):
        query = os.path.join(build, ".cmake", "api", "v1", "query")
        os.makedirs(query, exist_ok=True)
        open(os.path.join(query, "codemodel-v2"), "a").close()
        subprocess.run(["cmake", build], check=True, stdout=subprocess.DEVNULL)
    index = json.load(open(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]))
    model_file = next(o["jsonFile"] for o in index["objects"] if o["kind"] == "codemodel")
    model = json.load(open(os.path.join(reply, model_file)))
    return {entry["id"]: json.load(open(os.path.join(reply, entry["jsonFile"])))
            for entry in model["configurations"][0]["targets"]}
