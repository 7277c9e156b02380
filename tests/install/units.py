"""What systemd does with a vrxmemstat unit, done by hand for a machine on
which systemd does not run: the unit's settings, its environment file, its
command lines as systemd expands them, and the system calls that its filter
lets through."""
import re
import shlex
import subprocess


def service_settings(path):
    """The [Service] section's settings, each name with its values in order."""
    settings, section = {}, None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith(("#", ";")):
                continue
            if line.startswith("["):
                section = line
            elif section == "[Service]":
                name, _, value = line.partition("=")
                settings.setdefault(name, []).append(value)
    return settings


def environment_file(path):
    """NAME=VALUE lines; the units' files use no quotes and no continuation."""
    variables = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith(("#", ";")):
                name, _, value = line.partition("=")
                variables[name.strip()] = value.strip()
    return variables


def expand(command, instance, variables):
    """One command line as systemd runs it: %i is the instance; a word that is
    ${NAME} or holds it becomes one word whatever NAME holds; a word $NAME
    alone becomes NAME's words, none when it is empty or unset."""
    words = []
    for word in shlex.split(command.replace("%i", instance)):
        bare = re.fullmatch(r"\$([A-Za-z_][A-Za-z0-9_]*)", word)
        if bare:
            words.extend(variables.get(bare.group(1), "").split())
        else:
            words.append(re.sub(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}", lambda m: variables.get(m.group(1), ""), word))
    return words


def _group(name):
    """A filter group's system calls, its nested groups expanded."""
    found = set()
    listing = subprocess.run(["systemd-analyze", "syscall-filter", name], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines()[1:]:
        entry = line.strip()
        if not entry or entry.startswith("#"):
            continue
        found |= _group(entry) if entry.startswith("@") else {entry}
    return found


def allowed_system_calls(settings):
    """What the unit's SystemCallFilter= lines let through, in their order: an
    allow list first, then the calls that later ~ lines take away."""
    allowed = set()
    for value in settings.get("SystemCallFilter", []):
        deny = value.startswith("~")
        names = set()
        for entry in value.lstrip("~").split():
            names |= _group(entry) if entry.startswith("@") else {entry}
        allowed = allowed - names if deny else allowed | names
    return allowed


def traced_calls(strace_output):
    """The system calls and socket families that an strace -f log records."""
    calls, families = set(), set()
    for line in strace_output.splitlines():
        call = re.match(r"\d+\s+([a-z_0-9]+)\(", line)
        if call:
            calls.add(call.group(1))
        family = re.match(r"\d+\s+socket\((AF_[A-Z0-9]+)", line)
        if family:
            families.add(family.group(1))
    return calls, families


def writable_and_executable(strace_output):
    """Mappings that MemoryDenyWriteExecute= refuses: writable and executable
    at once, or made executable afterwards."""
    return [line for line in strace_output.splitlines()
            if re.search(r"\b(mmap|mprotect|pkey_mprotect)\(", line) and "PROT_EXEC" in line
            and ("PROT_WRITE" in line or "mprotect(" in line)]
