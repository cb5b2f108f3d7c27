#!/usr/bin/python3
"""Fails when a source file includes a folder that stands above its own.

Subsystems form layers (a lower one reaches a higher one only through hooks that start-up
registers), and role folders inside a subsystem form a one-way graph with shared support code
at the bottom. Only includes rooted at a subsystem ("host/sdl/...") are checked; tests,
benchmarks and fuzz targets may include anything.

Usage: check_include_directions.py SRC_DIR | --self-test
"""

import pathlib
import re
import sys

# Lowest first: a subsystem may include its own folders and those of the subsystems before it.
LAYERS = ["base", "host", "services", "appmgr", "plix", "gui", "js", "sysapps", "popups",
          "console", "main"]

# Role folders inside a subsystem: each may include its own folder and the ones listed.
# Top-level files of a subsystem ("base/status.h") stand at its bottom. Every subsystem with
# role folders has rows; one without any ("main") has no order to keep.
BASE_CORE = {"sys", "util", "vos"}
HOST_LEAVES = {"support"}
HOST_DEVICES = {"support"}
FOLDERS = {
    "base": {
        "sys": set(),
        "util": {"sys"},
        "vos": {"sys", "util"},
        "fs": BASE_CORE,
        "codec": BASE_CORE,
        "i18n": BASE_CORE,
        "runtime": BASE_CORE,
        "shims": BASE_CORE,
        # Builds the base's context from its parts: above them all.
        "context": BASE_CORE | {"fs", "codec", "i18n", "runtime", "shims"},
    },
    "host": {
        "support": set(),
        "crypto": HOST_LEAVES,
        "fs": HOST_LEAVES,
        "ws": HOST_LEAVES,
        "stubs": HOST_LEAVES,
        "system": HOST_LEAVES,
        "activity": HOST_DEVICES,
        "devices": HOST_DEVICES,
        "power": HOST_DEVICES,
        "sensors": HOST_DEVICES,
        "sdl": {"support"},
        "simcontrol": {"support", "crypto", "fs", "ws", "stubs", "activity", "devices", "power",
                       "sensors", "sdl"},
        # Builds the host's context and wires its modules together: it stands above them all.
        "startup": {"support", "crypto", "fs", "ws", "stubs", "system", "activity", "devices", "power",
                    "sensors", "sdl", "simcontrol"},
    },
    # The services: shared support at the bottom, the modules on it (a few on a neighbour
    # below them), and start-up (the context, the service thread, the hooks) above them all.
    "services": {
        "support": set(),
        "settings": {"support"},
        "appdata": {"support"},
        "alarms": {"support"},
        "buttons": {"support"},
        "display": {"support"},
        "exhist": {"support"},
        "location": {"support"},
        "notif": {"support"},
        "stdio": {"support"},
        "switchboard": {"support"},
        "goals": {"support", "settings"},
        "appcomm": {"support", "appdata"},
        "idle": {"support", "display"},
        "frontend": {"support", "settings", "goals", "location"},
        "startup": {"support", "settings", "appdata", "alarms", "buttons", "display", "exhist",
                    "location", "notif", "stdio", "switchboard", "goals", "appcomm", "idle",
                    "frontend"},
    },
    # App management: permissions and file transfer at the bottom, bundles on permissions, the
    # registry on them, the package manager on the registry, the bridge and the front end's
    # requests on the package manager, and start-up above them all.
    "appmgr": {
        "permissions": set(),
        "filexfer": set(),
        "bundle": {"permissions"},
        "registry": {"bundle", "filexfer", "permissions"},
        "pkgmgr": {"bundle", "permissions", "registry"},
        "devbridge": {"bundle", "pkgmgr", "registry"},
        "frontend": {"pkgmgr", "registry"},
        "startup": {"permissions", "filexfer", "bundle", "registry", "pkgmgr", "devbridge",
                    "frontend"},
    },
    # The widget library: lib (context, glue base, platform) at the bottom, the element model
    # and the leaves on it, the view language on the model, dispatch beside it, views at run
    # time (loading, the stack, the printer) above them, and drawing and the loop on top.
    "plix": {
        "lib": set(),
        "model": {"lib"},
        "font": {"lib"},
        "i18n": {"lib", "font"},
        "cache": {"lib"},
        "svgml": {"lib", "model", "cache"},
        "dispatch": {"lib", "model"},
        "viewcache": {"lib", "model", "svgml"},
        "glue": {"lib", "cache", "model", "dispatch"},
        # The asset monitor: a thread that posts requests through the glue.
        "assets": {"lib", "glue"},
        "view": {"lib", "model", "svgml", "cache", "viewcache", "dispatch"},
        "viewload": {"lib", "model", "svgml", "cache", "viewcache", "dispatch", "view"},
        # Drawing: the GL graphics, the drawing context on them, the view renderer on views,
        # and the event loop that runs it all; the library object connects them at start-up.
        "gfx": {"lib", "model", "cache"},
        "draw": {"lib", "model", "cache", "gfx"},
        "render": {"lib", "model", "svgml", "cache", "viewcache", "dispatch", "glue", "view",
                   "viewload", "gfx", "draw"},
        "loop": {"lib", "model", "svgml", "cache", "viewcache", "dispatch", "glue", "view",
                 "viewload", "gfx", "draw", "render"},
        # Text on the graphics: the text glue's calls for a graphics, runs and text elements.
        "textdraw": {"lib", "model", "svgml", "cache", "font", "i18n", "glue", "gfx", "draw"},
        # Element geometry: sizes, boxes and bounds, measured with the text on the graphics.
        "geometry": {"lib", "model", "svgml", "cache", "font", "i18n", "glue", "gfx", "draw",
                     "dispatch", "textdraw"},
        # The animation engine steps timed elements of views; the input handling (pointer,
        # keys, the default widget, the debug keys) sits on the loop.
        "anim": {"lib", "model", "svgml", "cache", "dispatch", "glue"},
        "input": {"lib", "model", "i18n", "svgml", "cache", "viewcache", "dispatch", "glue",
                  "view", "viewload", "gfx", "draw", "render", "loop", "anim"},
        # The built-in widget types on the input handling's default widget, and the baseview
        # (lists and pagers) beside them.
        "widgets": {"lib", "model", "i18n", "svgml", "cache", "viewcache", "dispatch", "glue",
                    "view", "viewload", "gfx", "draw", "render", "loop", "font", "textdraw",
                    "geometry", "anim", "input"},
        "baseview": {"lib", "model", "i18n", "svgml", "cache", "viewcache", "dispatch", "glue",
                     "view", "viewload", "gfx", "draw", "render", "loop", "font", "textdraw",
                     "geometry", "anim", "input", "widgets"},
        # The public calls for the layers above.
        "api": {"lib", "model", "i18n", "svgml", "cache", "viewcache", "dispatch", "glue",
                "view", "viewload", "gfx", "draw", "render", "loop", "anim", "input"},
        # The library's process-wide state in one object, and the entries that connect its own
        # parts: above every folder.
        "startup": {"lib", "model", "i18n", "svgml", "cache", "viewcache", "dispatch", "glue",
                    "assets", "view", "viewload", "gfx", "draw", "render", "loop", "font",
                    "textdraw", "geometry", "anim", "input", "widgets", "baseview", "api"},
    },
    # The JavaScript framework: the engine's extensions and the GUI seam at the bottom, the port
    # layer on the seam, the engine context on both, the API core on the context, the global
    # functions and classes on the core, the API's installation above them, the framework's
    # context above all.
    "js": {
        "support": set(),
        "engine": set(),
        "port": {"support"},
        "jcontext": {"support", "engine", "port"},
        "api": {"support", "engine", "port", "jcontext"},
        "globals": {"support", "engine", "port", "jcontext", "api"},
        # The document and its element wrappers, on the globals (EventTarget).
        "document": {"support", "engine", "port", "jcontext", "api", "globals"},
        "install": {"support", "engine", "port", "jcontext", "api", "globals", "exec", "modules",
                    "sensors"},
        "startup": {"support", "engine", "port", "jcontext", "api", "globals", "install",
                    "exec", "modules", "sensors"},
        # Script files run from the app's assets and `require` (the API installs it), and the
        # runner: the entry of every app, on the GUI app framework and the framework's context.
        # The data and exchange modules (cbor, fs, messaging, file transfer, crypto, jpeg) and
        # the sensor and device-state modules on the core and EventTarget; the require table in
        # exec offers them and the runner's message switch hands them their messages.
        "modules": {"support", "engine", "port", "jcontext", "api", "globals"},
        "sensors": {"support", "engine", "port", "jcontext", "api", "globals"},
        # The utility modules (scientific, signal, device, util, i18n) and the health and
        # settings modules (user profile, settings and activity; activity's goal events use the
        # sensor base's event plumbing).
        "util": {"support", "engine", "port", "jcontext", "api", "globals"},
        "health": {"support", "engine", "port", "jcontext", "api", "globals", "sensors"},
        "exec": {"support", "engine", "port", "jcontext", "api", "modules", "sensors", "util",
                 "health"},
        "runner": {"support", "engine", "port", "jcontext", "api", "globals", "document",
                   "install", "startup", "exec", "modules", "sensors", "util", "health"},
    },
    # The system apps: what the switcher's parts share and the product widgets at the bottom,
    # the switcher's grid on them, the switcher on the grid, and the start-up (the context, the
    # registrations, the fill functions) above them all.
    "sysapps": {
        "support": set(),
        "widgets": set(),
        "grid": {"support", "widgets"},
        "switcher": {"support", "widgets", "grid"},
        "startup": {"support", "widgets", "grid", "switcher"},
    },
    # The popups: the contract (descriptor, context, notice codes) at the bottom, the fallbacks
    # most popups use on it, the manager and the popup families beside each other on both, the
    # product list above the families, and the start-up above them all.
    "popups": {
        "contract": set(),
        "support": {"contract"},
        "manager": {"contract", "support"},  # walks the product list it is given, never includes it
        "notif": {"contract", "support"}, "alerts": {"contract", "support"},
        "wallet": {"contract", "support"}, "system": {"contract", "support"},
        "media": {"contract", "support"}, "celebrations": {"contract", "support"},
        "product": {"contract", "support", "notif", "alerts", "wallet", "system", "media",
                    "celebrations"},
        "startup": {"contract", "support", "manager", "notif", "alerts", "wallet", "system",
                    "media", "celebrations", "product"},
    },
    # The GUI shell: the switcher's link and the drawing primitives at the bottom, the window
    # manager on them, the GUI thread's loop and input routing on the window manager, the
    # launcher beside them, the app framework on the launcher, the stand-ins and the system GUI
    # app on the framework, and the context that builds them all on top.
    "gui": {
        "support": set(),
        "gfx": set(),
        "wm": {"gfx"},
        "thread": {"gfx", "wm"},
        "input": {"support", "gfx", "wm"},
        "launcher": {"support", "gfx", "wm"},
        "app": {"support", "gfx", "wm", "launcher"},
        "standins": {"support", "gfx", "wm", "launcher", "app"},
        "sysapp": {"support", "gfx", "wm", "launcher", "app"},
        # App-side libraries: on the app framework's client data and queues.
        "applibs": {"support", "gfx", "wm", "launcher", "app"},
        "context": {"support", "gfx", "wm", "thread", "input", "launcher", "app", "standins",
                    "sysapp", "applibs"},
    },
    # The test console: the threads, the line editor and the output at the bottom, the
    # dispatcher and the records on them, the menus on both, and start-up (the context and the
    # top table, the one list of every menu) above them all.
    "console": {
        "io": set(),
        "dispatch": {"io"},
        "commands": {"io", "dispatch"},
        "startup": {"io", "dispatch", "commands"},
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([a-z_0-9]+)/(?:([a-z_0-9]+)/)?[^"]*"')


def check_file(path: pathlib.Path, src: pathlib.Path) -> list[str]:
    parts = path.relative_to(src).parts
    subsystem = parts[0]
    if subsystem not in LAYERS:
        return [f"{path}: not in a known subsystem folder"]
    folder = parts[1] if len(parts) > 2 else None
    problems = []
    if folder is not None and subsystem != "main":
        if subsystem not in FOLDERS:
            return [f"{path}: {subsystem} has role folders but no rows in the table"]
        if folder not in FOLDERS[subsystem]:
            return [f"{path}: folder {subsystem}/{folder} has no row in the table"]
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match is None:
            continue
        target, target_folder = match.group(1), match.group(2)
        if target not in LAYERS:
            continue  # the file's own folder or a third-party path
        where = f"{path}:{number}: {line.strip()}"
        if LAYERS.index(target) > LAYERS.index(subsystem):
            problems.append(f"{where}: {subsystem} stands below {target}")
            continue
        if target != subsystem or subsystem not in FOLDERS:
            continue
        rows = FOLDERS[subsystem]
        if folder is None or target_folder is None or target_folder == folder:
            if folder is None and target_folder is not None:
                problems.append(f"{where}: the bottom of {subsystem} includes a role folder")
            continue
        if folder not in rows:
            problems.append(f"{where}: folder {subsystem}/{folder} has no row in the table")
        elif target_folder not in rows[folder]:
            problems.append(f"{where}: {subsystem}/{folder} may not include "
                            f"{subsystem}/{target_folder}")
    return problems


def self_test() -> int:
    """The checker itself: a tree with one include of each kind, and what it must report."""
    import tempfile
    cases = {
        "host/sdl/a.cpp": ('#include "host/support/x.h"\n#include "base/vos/y.h"\n'
                           '#include "host/sdl/z.h"\n#include <SDL2/SDL.h>\n', 0),
        "host/sdl/b.cpp": ('#include "host/simcontrol/x.h"\n', 1),
        "host/support/c.h": ('  #  include "host/devices/x.h"\n', 1),
        "base/vos/d.cpp": ('#include "host/ws/x.h"\n', 1),
        "host/newfolder/e.cpp": ('#include "host/sdl/x.h"\n', 1),
        "host/newfolder/g.cpp": ('#include <cstdint>\n', 1),
        "sysapps/launcher/h.cpp": ('#include "sysapps/launcher/x.h"\n', 1),
        "main/f.cpp": ('#include "host/startup/x.h"\n#include "base/status.h"\n', 0),
    }
    failures = 0
    with tempfile.TemporaryDirectory() as directory:
        src = pathlib.Path(directory)
        for name, (text, _) in cases.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        for name, (_, expected) in cases.items():
            found = len(check_file(src / name, src))
            if found != expected:
                print(f"self-test: {name}: {found} reports, expected {expected}")
                failures += 1
    print(f"self-test: {len(cases) - failures} of {len(cases)} cases as expected")
    return 1 if failures else 0


def main() -> int:
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    src = pathlib.Path(sys.argv[1]).resolve()
    files = sorted(p for p in src.rglob("*") if p.suffix in (".h", ".cpp", ".c", ".hpp"))
    if not files:
        print(f"no sources below {src}")
        return 1
    problems = []
    for path in files:
        problems.extend(check_file(path, src))
    for problem in problems:
        print(problem)
    print(f"{len(files)} files checked, {len(problems)} wrong-way includes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
