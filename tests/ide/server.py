"""A client of rust-analyzer's proc-macro server, speaking its line-delimited JSON protocol.

The server is started the way the editor starts it: stdin and stdout piped, stderr inherited,
and the variable without which it refuses to run. Every answer is awaited with a deadline, so a
server that hangs fails the test instead of stalling it.
"""

import json
import os
import select
import subprocess
import time

FUNC_LIKE, ATTR = "FuncLike", "Attr"


class ServerError(RuntimeError):
    pass


def server_path():
    """The server of the active toolchain, or None when there is none."""
    try:
        sysroot = subprocess.run(["rustc", "--print", "sysroot"], capture_output=True, text=True,
                                 timeout=60, check=True).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        return None
    path = os.path.join(sysroot, "libexec", "rust-analyzer-proc-macro-srv")
    return path if os.access(path, os.X_OK) else None


class Server:
    def __init__(self, path, timeout=60.0):
        env = dict(os.environ)
        env["RUST_ANALYZER_INTERNALS_DO_NOT_USE"] = "this is unstable"
        self.timeout = timeout
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     env=env)
        self._buf = b""
        self.version = None
        self.span_mode = "Id"

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _readline(self, deadline):
        fd = self.proc.stdout.fileno()
        while b"\n" not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ServerError("no answer from the server within %.0fs" % self.timeout)
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 1 << 20)
            if not chunk:
                raise ServerError("the server closed its output (exit status %s)"
                                  % self.proc.poll())
            self._buf += chunk
        line, self._buf = self._buf.split(b"\n", 1)
        return line

    def request(self, msg):
        try:
            self.proc.stdin.write((json.dumps(msg) + "\n").encode())
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise ServerError("the server exited (status %s)" % self.proc.poll()) from None
        deadline = time.monotonic() + self.timeout
        while True:
            line = self._readline(deadline)
            # A macro may print to stdout; only JSON objects are answers.
            if line.startswith(b"{"):
                return json.loads(line)

    def version_check(self):
        ans = self.request({"ApiVersionCheck": {}})
        self.version = ans["ApiVersionCheck"]
        return self.version

    def set_span_mode(self, mode):
        ans = self.request({"SetConfig": {"span_mode": mode}})
        if ans.get("SetConfig", {}).get("span_mode") != mode:
            raise ServerError("SetConfig %s answered %r" % (mode, ans))
        self.span_mode = mode

    def list_macros(self, dylib):
        ans = self.request({"ListMacros": {"dylib_path": dylib}})["ListMacros"]
        if "Err" in ans:
            raise ServerError("ListMacros: " + ans["Err"])
        return [tuple(x) for x in ans["Ok"]]

    def expand(self, dylib, name, body, attributes, global_spans, span_table):
        """Returns ("ok", flat_tree, span_table) or ("err", message, None)."""
        msg = {
            "lib": dylib,
            "env": [],
            "current_dir": None,
            "macro_body": body,
            "macro_name": name,
            "attributes": attributes,
            "has_global_spans": global_spans,
        }
        if span_table:
            msg["span_data_table"] = span_table
        ans = self.request({"ExpandMacro": msg})
        if "ExpandMacro" in ans:
            res = ans["ExpandMacro"]
            if "Ok" in res:
                return "ok", res["Ok"], None
            return "err", res["Err"], None
        if "ExpandMacroExtended" in ans:
            res = ans["ExpandMacroExtended"]
            if "Ok" in res:
                return "ok", res["Ok"]["tree"], res["Ok"]["span_data_table"]
            return "err", res["Err"], None
        raise ServerError("unexpected answer %r" % ans)
