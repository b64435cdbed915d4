#!/usr/bin/env python3
"""Puts kestrix-hook in front of the tools of Claude Code, Gemini CLI and Codex.

    python3 scripts/enable_agent_hooks.py            install the hook for all three agents
    python3 scripts/enable_agent_hooks.py --disable  remove exactly what an install added

Files (under $HOME): ~/.claude/settings.json (hooks.PreToolUse),
~/.gemini/settings.json (hooks.BeforeTool, hooksConfig.enabled) and
~/.codex/hooks.json (hooks.PreToolUse). Every other setting is kept. A file is
only rewritten when something changes: a copy is kept beside it first
("<file>.kestrix-backup-<time>"), and the new text replaces it whole (temporary
file + rename, mode kept; new files 0600, new directories 0700). A file that is
not valid JSON is left untouched and nothing is changed anywhere. What an
install created (containers, the Gemini switch) is remembered in
~/.kestrix/agent-hooks.json so that --disable can take exactly that away.

The control plane to report denials to is taken from KESTRIX_CP_URL (empty: no
reports), else from ADDR as the control plane reads it (default
127.0.0.1:8080). Python standard library only. Exit status 0 on success.
"""

import argparse
import copy
import datetime
import fcntl
import json
import os
import shlex
import stat
import sys
import tempfile

HOOK_NAME = "kestrix-hook"


class Agent:
    def __init__(self, key, name, rel, event, matcher, timeout, extra=None, switch=None):
        self.key = key
        self.name = name
        self.rel = rel
        self.event = event
        self.matcher = matcher
        self.timeout = timeout
        self.extra = extra or {}
        # (object member, key, value) that must hold for hooks to run at all.
        self.switch = switch


AGENTS = [
    Agent("claude", "Claude Code", ".claude/settings.json", "PreToolUse",
          "^(Read|Write|Edit|MultiEdit|NotebookEdit|Grep|Glob|LS|Bash|WebFetch)$",
          timeout=30),  # seconds
    Agent("gemini", "Gemini CLI", ".gemini/settings.json", "BeforeTool",
          "^(read_file|read_many_files|write_file|replace|list_directory|glob|"
          "search_file_content|grep_search|run_shell_command|web_fetch)$",
          timeout=30000,  # milliseconds
          extra={"name": "kestrix", "description": "kestrix: check each tool call against the boundary"},
          switch=("hooksConfig", "enabled", True)),
    Agent("codex", "Codex", ".codex/hooks.json", "PreToolUse",
          "^(Bash|apply_patch)$",
          timeout=30),  # seconds
]


class Failure(Exception):
    """A problem to report in one sentence; nothing has been written."""


def home_dir():
    home = os.environ.get("HOME", "")
    if not home or not os.path.isabs(home):
        raise Failure("HOME is not set to an absolute directory, so the agents' settings cannot be found.")
    return home


def shown(path, home):
    """The path as a person reads it: ~/... under the home directory."""
    if path == home or path.startswith(home.rstrip("/") + "/"):
        return "~" + path[len(home.rstrip("/")):]
    return path


def control_plane_url():
    if "KESTRIX_CP_URL" in os.environ:
        return os.environ["KESTRIX_CP_URL"].strip()
    addr = os.environ.get("ADDR", "").strip()
    if not addr:
        return "http://127.0.0.1:8080"
    host, _, port = addr.rpartition(":")
    if not port.isdigit():
        return "http://127.0.0.1:8080"
    host = host.strip("[]")
    if host in ("", "0.0.0.0", "127.0.0.1", "localhost") or not _is_ip(host):
        return "http://127.0.0.1:" + port
    if host == "::":
        return "http://[::1]:" + port
    return "http://[%s]:%s" % (host, port) if ":" in host else "http://%s:%s" % (host, port)


def _is_ip(host):
    import ipaddress
    try:
        ipaddress.ip_address(host)
        return True
    except ValueError:
        return False


def is_our_entry(entry):
    """A hook entry that runs kestrix-hook (wherever the bundle was)."""
    if not isinstance(entry, dict) or not isinstance(entry.get("command"), str):
        return False
    try:
        words = shlex.split(entry["command"])
    except ValueError:
        return False
    return bool(words) and os.path.basename(words[0]) == HOOK_NAME and "--agent" in words


def our_entry(agent, hook, root, cp_url):
    command = "%s --agent %s --root %s" % (shlex.quote(hook), agent.key, shlex.quote(root))
    if cp_url:
        command += " --cp-url " + shlex.quote(cp_url)
    entry = dict(agent.extra)
    entry.update({"type": "command", "command": command, "timeout": agent.timeout})
    return entry


def load_settings(path, home):
    """The file's JSON object, or None when the file does not exist."""
    try:
        with open(path, "r", encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    except (OSError, UnicodeDecodeError) as e:
        raise Failure("%s cannot be read (%s); nothing was changed." % (shown(path, home), e))
    if not text.strip():
        return {}
    try:
        data = json.loads(text)
    except json.JSONDecodeError as e:
        raise Failure("%s is not valid JSON (line %d, column %d: %s); it was left untouched and nothing "
                      "was changed. Fix the file, then try again." % (shown(path, home), e.lineno, e.colno, e.msg))
    if not isinstance(data, dict):
        raise Failure("%s does not hold a JSON object; it was left untouched and nothing was changed."
                      % shown(path, home))
    return data


def event_groups(data, agent, path, home):
    """data["hooks"][event] as a list (created when missing); which containers were created."""
    created = []
    hooks = data.get("hooks")
    if hooks is None:
        hooks = data["hooks"] = {}
        created.append("hooks")
    if not isinstance(hooks, dict):
        raise Failure("%s: \"hooks\" is not an object; it was left untouched and nothing was changed."
                      % shown(path, home))
    groups = hooks.get(agent.event)
    if groups is None:
        groups = hooks[agent.event] = []
        created.append("hooks." + agent.event)
    if not isinstance(groups, list):
        raise Failure("%s: \"hooks.%s\" is not a list; it was left untouched and nothing was changed."
                      % (shown(path, home), agent.event))
    return groups, created


def remove_ours(groups):
    """Drops kestrix entries (and groups left holding nothing else); True when any went."""
    removed = False
    kept = []
    for g in groups:
        if isinstance(g, dict) and isinstance(g.get("hooks"), list):
            entries = [e for e in g["hooks"] if not is_our_entry(e)]
            if len(entries) != len(g["hooks"]):
                removed = True
                if not entries:
                    continue
                g = dict(g)
                g["hooks"] = entries
        kept.append(g)
    groups[:] = kept
    return removed


def now_stamp():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%SZ")


def missing_dirs(path):
    """The directories that do not exist yet on the way to `path`, deepest first."""
    missing = []
    while path and not os.path.isdir(path):
        missing.append(path)
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    return missing


def make_dirs(path):
    """Creates missing directories one by one with mode 0700."""
    for d in reversed(missing_dirs(path)):
        os.mkdir(d, 0o700)


def backup(real):
    base = "%s.kestrix-backup-%s" % (real, now_stamp())
    name, n = base, 0
    while True:
        try:
            fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            break
        except FileExistsError:
            n += 1
            name = "%s-%d" % (base, n)
    with open(real, "rb") as src, os.fdopen(fd, "wb") as dst:
        dst.write(src.read())
        dst.flush()
        os.fsync(dst.fileno())
    return name


def write_atomic(path, text, new_mode=0o600):
    """Replaces the file whole; a symbolic link keeps pointing at the new text."""
    real = os.path.realpath(path)
    directory = os.path.dirname(real)
    make_dirs(directory)
    old = None
    try:
        old = os.stat(real)
    except FileNotFoundError:
        pass
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(real) + ".", suffix=".tmp", dir=directory)
    try:
        os.fchmod(fd, stat.S_IMODE(old.st_mode) if old else new_mode)
        if old and os.geteuid() == 0:
            os.fchown(fd, old.st_uid, old.st_gid)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            fd = None
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, real)
        tmp = None
        dfd = os.open(directory, os.O_RDONLY)
        try:
            os.fsync(dfd)
        finally:
            os.close(dfd)
    finally:
        if fd is not None:
            os.close(fd)
        if tmp is not None:
            try:
                os.unlink(tmp)
            except FileNotFoundError:
                pass


def dump(data):
    return json.dumps(data, indent=2, ensure_ascii=False) + "\n"


class Plan:
    """One settings file's change, worked out before anything is written."""

    def __init__(self, agent, path, exists, before, after, message):
        self.agent = agent
        self.path = path
        self.exists = exists
        self.before = before
        self.after = after
        self.message = message
        self.remove_dirs = []  # directories the install created, to remove when left empty

    @property
    def changes(self):
        return self.after is not None and (not self.exists or self.after != self.before)


def plan_install(agent, home, hook, root, cp_url, state):
    path = os.path.join(home, agent.rel)
    loaded = load_settings(path, home)
    exists = loaded is not None
    before = loaded if exists else {}
    data = copy.deepcopy(before)
    groups, created = event_groups(data, agent, path, home)
    wanted = {"matcher": agent.matcher, "hooks": [our_entry(agent, hook, root, cp_url)]}
    ours = [g for g in groups if isinstance(g, dict) and isinstance(g.get("hooks"), list)
            and any(is_our_entry(e) for e in g["hooks"])]
    had_ours = bool(ours)
    if ours != [wanted]:  # already in place: leave it where it stands
        remove_ours(groups)
        groups.append(wanted)

    record = state.get(agent.key) or {}
    if not exists:
        record["created_file"] = True
        record["created_dirs"] = missing_dirs(os.path.dirname(os.path.realpath(path)))
    for c in created:
        if c not in record.setdefault("created", []):
            record["created"].append(c)
    switched = ""
    if agent.switch:
        member, key, value = agent.switch
        obj = data.get(member)
        if obj is None:
            data[member] = {key: value}
            if member not in record["created"]:
                record["created"].append(member)
            switched = "; hooks switched on (%s.%s)" % (member, key)
        elif not isinstance(obj, dict):
            raise Failure("%s: \"%s\" is not an object; it was left untouched and nothing was changed."
                          % (shown(path, home), member))
        elif obj.get(key) != value:
            if "switch_before" not in record and member not in record["created"]:
                record["switch_before"] = {"present": key in obj, "value": obj.get(key)}
            obj[key] = value
            switched = "; hooks switched on (%s.%s)" % (member, key)
    state[agent.key] = record

    where = shown(path, home)
    if not exists:
        message = "%s: created %s with the hook%s" % (agent.name, where, switched)
    elif data == before:
        message = "%s: hook already in place in %s" % (agent.name, where)
    elif had_ours:
        message = "%s: hook updated in %s%s" % (agent.name, where, switched)
    else:
        message = "%s: hook added to %s%s" % (agent.name, where, switched)
    return Plan(agent, path, exists, before, data, message)


def plan_disable(agent, home, state):
    path = os.path.join(home, agent.rel)
    where = shown(path, home)
    loaded = load_settings(path, home)
    record = state.get(agent.key) or {}
    if loaded is None:
        return Plan(agent, path, False, None, None, "%s: nothing to remove (%s does not exist)" % (agent.name, where))
    data = copy.deepcopy(loaded)
    created = record.get("created", [])
    removed = False
    hooks = data.get("hooks")
    if isinstance(hooks, dict) and isinstance(hooks.get(agent.event), list):
        removed = remove_ours(hooks[agent.event])
        if not hooks[agent.event] and "hooks." + agent.event in created:
            del hooks[agent.event]
        if not hooks and "hooks" in created:
            del data["hooks"]
    if agent.switch:
        member, key, value = agent.switch
        obj = data.get(member)
        if isinstance(obj, dict):
            if member in created and obj == {key: value}:
                del data[member]
            elif "switch_before" in record and obj.get(key) == value:
                before = record["switch_before"]
                if before.get("present"):
                    obj[key] = before.get("value")
                else:
                    obj.pop(key, None)
    if data == loaded and not removed:
        return Plan(agent, path, True, loaded, None, "%s: nothing to remove in %s" % (agent.name, where))
    if record.get("created_file") and data == {}:
        plan = Plan(agent, path, True, loaded, "DELETE", "%s: removed %s, which the install had created"
                    % (agent.name, where))
        plan.remove_dirs = record.get("created_dirs", [])
        return plan
    return Plan(agent, path, True, loaded, data, "%s: hook removed from %s" % (agent.name, where))


def state_path(home):
    return os.path.join(home, ".kestrix", "agent-hooks.json")


def load_state(home):
    try:
        with open(state_path(home), "r", encoding="utf-8") as f:
            data = json.load(f)
        return data if isinstance(data, dict) else {}
    except (OSError, ValueError):
        return {}


def apply(plans):
    """Writes every planned change; returns the backup file of each path changed."""
    backups = {}
    for p in plans:
        if not p.changes:
            continue
        if p.after == "DELETE":
            # The file holds nothing but what the install put there: no backup.
            os.unlink(os.path.realpath(p.path))
            for d in p.remove_dirs:
                try:
                    os.rmdir(d)
                except OSError:
                    break  # not empty (or gone): keep it and its parents
            continue
        if p.exists:
            backups[p.path] = backup(os.path.realpath(p.path))
        write_atomic(p.path, dump(p.after))
    return backups


def main(argv):
    parser = argparse.ArgumentParser(
        description="Install (or remove) the kestrix pre-tool hook for Claude Code, Gemini CLI and Codex.")
    parser.add_argument("--disable", action="store_true", help="remove exactly what an install added")
    args = parser.parse_args(argv)

    try:
        home = home_dir()
        root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
        hook = os.path.join(root, "bin", HOOK_NAME)
        make_dirs(os.path.dirname(state_path(home)))
        with open(os.path.join(os.path.dirname(state_path(home)), "agent-hooks.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)  # one run at a time
            state = load_state(home)
            if args.disable:
                plans = [plan_disable(a, home, state) for a in AGENTS]
            else:
                if not (os.path.isfile(hook) and os.access(hook, os.X_OK)):
                    raise Failure("%s is missing: build kestrix first (make build), then try again." % hook)
                cp_url = control_plane_url()
                plans = [plan_install(a, home, hook, root, cp_url, state) for a in AGENTS]
            backups = apply(plans)
            if args.disable:
                state = {}
            write_atomic(state_path(home), json.dumps(state, indent=2, sort_keys=True) + "\n")
    except (Failure, OSError) as e:
        print("Error: %s" % e, file=sys.stderr)
        return 1

    for p in plans:
        line = p.message
        if p.path in backups:
            line += " (backup: %s)" % shown(backups[p.path], home)
        print(line)
    if args.disable:
        print("kestrix no longer checks the tool calls of these agents once they start again.")
    else:
        print("Codex asks once to trust the hook: open /hooks in Codex and trust the kestrix entry.")
        print("Each file read, file write, shell command and web fetch of these agents is now checked "
              "by kestrix-supervisor first. Start the agent as you usually do.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
