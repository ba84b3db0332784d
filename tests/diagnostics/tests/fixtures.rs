//! Compiles every fixture under `fixtures/` with the real compiler against the built `vantrel`
//! crates and checks that it fails with exactly the errors the fixture announces.
//!
//! A fixture announces each error it must produce in a comment on or below the line the error
//! points at:
//!
//! ```text
//!     vantrel::join!(a b);
//!     //~^ ERROR 22 expected `,`
//! ```
//!
//! Each `^` is one line up from the comment's own line, and with none the comment names its own
//! line; `//~|` names the line of the marker before it, for a second error there. `ERROR` is
//! followed by the column (1-based) of the error's primary location and its exact message. A
//! marker thus moves with the line it annotates when lines are inserted above.
//!
//! The fixtures run against two runtimes: `vantrel`, and with the `conformance` feature the
//! conformance runtime of `tests/conformance`, which has no diagnostic texts of its own. A marker
//! that holds for one of them only names it, `ERROR[companion]` or `ERROR[conformance]`; the
//! other runtime skips it (a `//~|` after it still names its line). A plain `ERROR` holds for
//! both.
//!
//! The set of errors the compiler reports (warnings and the closing "aborting due to" line aside)
//! must equal the set announced. An error whose span lies inside a macro of another crate is
//! located where the fixture invokes that macro, which is where the compiler shows it. Adding a
//! case is dropping a file into `fixtures/`.

use std::collections::BTreeMap;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

/// One error: where it points and what it says.
#[derive(Clone, Debug, PartialEq, Eq, PartialOrd, Ord)]
struct Error {
    line: usize,
    column: usize,
    message: String,
}

impl std::fmt::Display for Error {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        write!(f, "{}:{} {}", self.line, self.column, self.message)
    }
}

#[test]
fn fixtures_fail_with_exactly_the_announced_errors() {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("fixtures");
    let mut fixtures: Vec<PathBuf> = fs::read_dir(&dir)
        .unwrap_or_else(|e| panic!("cannot read {}: {e}", dir.display()))
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().is_some_and(|ext| ext == "rs"))
        .collect();
    fixtures.sort();
    assert!(!fixtures.is_empty(), "no fixtures in {}", dir.display());

    // Every announced error, one `file:line:column: message` line each (shown by
    // `-- --nocapture`), so that a change to how fixtures are written can be diffed against it.
    let announcements: Vec<_> = fixtures.iter().map(|f| (f, announcements_of(f))).collect();
    for (fixture, errors) in &announcements {
        let name = fixture.file_name().unwrap().to_string_lossy();
        for e in errors.iter().flatten() {
            println!("{name}:{}:{}: {}", e.line, e.column, e.message);
        }
    }

    let compiler = Compiler::find();
    let failures = Mutex::new(BTreeMap::new());
    let next = AtomicUsize::new(0);
    let workers = thread::available_parallelism().map_or(1, |n| n.get().min(4));
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| {
                while let Some((fixture, expected)) =
                    announcements.get(next.fetch_add(1, Ordering::Relaxed))
                {
                    let result = expected.as_deref().map_err(Clone::clone);
                    if let Err(report) = result.and_then(|e| check(&compiler, fixture, e)) {
                        failures
                            .lock()
                            .unwrap()
                            .insert(fixture.to_path_buf(), report);
                    }
                }
            });
        }
    });

    let failures = failures.into_inner().unwrap();
    if !failures.is_empty() {
        let mut report = String::new();
        for (fixture, text) in &failures {
            report.push_str(&format!("\n--- {}\n{text}", fixture.display()));
        }
        panic!(
            "{} of {} fixtures did not fail as announced:{report}",
            failures.len(),
            fixtures.len()
        );
    }
}

/// The errors a fixture announces, in order of position.
fn announcements_of(fixture: &Path) -> Result<Vec<Error>, String> {
    let source = fs::read_to_string(fixture).map_err(|e| format!("cannot read: {e}"))?;
    let mut expected = announced(&source)?;
    if expected.is_empty() {
        return Err("the fixture announces no error (`//~^ ERROR column message`)".into());
    }
    expected.sort();
    Ok(expected)
}

/// Compiles one fixture and compares its errors with the `expected` ones, which are sorted.
fn check(compiler: &Compiler, fixture: &Path, expected: &[Error]) -> Result<(), String> {
    let stderr = compiler.compile(fixture)?;
    let mut actual = Vec::new();
    for line in stderr.lines().filter(|l| l.starts_with('{')) {
        let diagnostic =
            json::parse(line).map_err(|e| format!("bad compiler JSON ({e}): {line}"))?;
        if let Some(error) = error_of(&diagnostic, fixture) {
            actual.push(error);
        }
    }
    actual.sort();
    if expected == actual {
        return Ok(());
    }
    let missing: Vec<_> = expected.iter().filter(|e| !actual.contains(e)).collect();
    let unexpected: Vec<_> = actual.iter().filter(|e| !expected.contains(e)).collect();
    let mut report = String::new();
    for e in missing {
        report.push_str(&format!("  missing:    {e}\n"));
    }
    for e in unexpected {
        report.push_str(&format!("  unexpected: {e}\n"));
    }
    if report.is_empty() {
        report = format!("  expected {expected:?}\n  got      {actual:?}\n");
    }
    Err(report)
}

/// The runtime the fixtures are compiled against, as `ERROR[...]` names it.
const RUNTIME: &str = if cfg!(feature = "conformance") {
    "conformance"
} else {
    "companion"
};

/// The errors a fixture announces in `//~^ ERROR column message` comments for this runtime, in
/// file order.
fn announced(source: &str) -> Result<Vec<Error>, String> {
    let mut errors: Vec<Error> = Vec::new();
    // The line of the last marker, for this runtime or not, which `//~|` refers to.
    let mut last_line = None;
    for (n, text) in source.lines().enumerate() {
        let Some((_, marker)) = text.split_once("//~") else {
            continue;
        };
        let bad = || {
            format!(
                "line {}: expected `//~^ ERROR column message` (one `^` per line up, or `//~|` \
                 for the line of the marker before; `ERROR[companion]` or `ERROR[conformance]` \
                 for one runtime only)",
                n + 1
            )
        };
        let (line, rest) = match marker.strip_prefix('|') {
            Some(rest) => (last_line.ok_or_else(bad)?, rest),
            None => {
                let rest = marker.trim_start_matches('^');
                let up = marker.len() - rest.len();
                (n.checked_sub(up).ok_or_else(bad)? + 1, rest)
            }
        };
        last_line = Some(line);
        let rest = rest.trim_start().strip_prefix("ERROR").ok_or_else(bad)?;
        let rest = match rest.strip_prefix('[') {
            Some(named) => {
                let (runtime, rest) = named.split_once(']').ok_or_else(bad)?;
                if !["companion", "conformance"].contains(&runtime) {
                    return Err(bad());
                }
                if runtime != RUNTIME {
                    continue;
                }
                rest
            }
            None => rest,
        }
        .trim_start();
        let (column, message) = rest.split_once(' ').ok_or_else(bad)?;
        errors.push(Error {
            line,
            column: column.parse().map_err(|_| bad())?,
            message: message.trim().to_owned(),
        });
    }
    Ok(errors)
}

/// The error a compiler diagnostic reports, if it is one; `None` for warnings, notes and the
/// closing summary.
fn error_of(diagnostic: &json::Value, fixture: &Path) -> Option<Error> {
    if diagnostic.get("level")?.as_str()? != "error" {
        return None;
    }
    let message = diagnostic.get("message")?.as_str()?;
    if message.starts_with("aborting due to") {
        return None;
    }
    let primary = diagnostic
        .get("spans")?
        .as_array()?
        .iter()
        .find(|s| s.get("is_primary").and_then(json::Value::as_bool) == Some(true));
    let (line, column) = primary.and_then(|s| location(s, fixture)).unwrap_or((0, 0));
    Some(Error {
        line,
        column,
        message: message.to_owned(),
    })
}

/// Where a span shows in the fixture: the span itself when it lies there, otherwise the
/// invocation of the macro whose expansion it comes from, outward until one lies there.
fn location(span: &json::Value, fixture: &Path) -> Option<(usize, usize)> {
    let mut span = span;
    loop {
        let file = span.get("file_name")?.as_str()?;
        if Path::new(file) == Path::new(fixture.file_name()?) {
            let line = span.get("line_start")?.as_number()? as usize;
            let column = span.get("column_start")?.as_number()? as usize;
            return Some((line, column));
        }
        span = span.get("expansion")?.get("span")?;
    }
}

/// The compiler and the artifacts that the fixtures are compiled against.
struct Compiler {
    rustc: PathBuf,
    deps: PathBuf,
    externs: Vec<(&'static str, PathBuf)>,
    out_dir: PathBuf,
}

impl Compiler {
    /// The crates built for this test sit beside its executable, in `target/<profile>/deps`.
    fn find() -> Self {
        let exe = env::current_exe().expect("the test executable's path");
        let deps = exe.parent().expect("the deps directory").to_path_buf();
        // Under the conformance feature the same names are bound to the conformance crates.
        let externs = if cfg!(feature = "conformance") {
            [
                ("vantrel", "libvantrel_conformance_support-"),
                ("vantrel_test", "libvantrel_conformance_test-"),
            ]
        } else {
            [
                ("vantrel", "libvantrel-"),
                ("vantrel_test", "libvantrel_test-"),
            ]
        }
        .into_iter()
        .map(|(name, prefix)| (name, newest(&deps, prefix, ".rlib")))
        .collect();
        let out_dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("diagnostics");
        fs::create_dir_all(&out_dir).unwrap();
        Compiler {
            rustc: env::var_os("RUSTC").map_or_else(|| "rustc".into(), PathBuf::from),
            deps,
            externs,
            out_dir,
        }
    }

    /// Compiles `fixture` as a test crate (so that test functions are checked too) and returns
    /// the compiler's JSON diagnostics.
    fn compile(&self, fixture: &Path) -> Result<String, String> {
        let name = fixture
            .file_stem()
            .unwrap()
            .to_string_lossy()
            .replace('-', "_");
        let mut cmd = Command::new(&self.rustc);
        cmd.args([
            "--edition=2021",
            "--test",
            "--emit=metadata",
            "--error-format=json",
        ])
        .arg("--crate-name")
        .arg(&name)
        .arg("--out-dir")
        .arg(self.out_dir.join(&name))
        .arg("-L")
        .arg(format!("dependency={}", self.deps.display()));
        for (crate_name, path) in &self.externs {
            cmd.arg("--extern")
                .arg(format!("{crate_name}={}", path.display()));
        }
        // Compiled from its own directory by its bare name, so that messages that quote a
        // source location (`{async block@f.rs:3:5: 3:10}`) do not depend on the checkout's path.
        cmd.current_dir(fixture.parent().unwrap())
            .arg(fixture.file_name().unwrap());
        let output = cmd
            .output()
            .map_err(|e| format!("cannot run {}: {e}", self.rustc.display()))?;
        let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
        if output.status.success() {
            return Err("the fixture compiled without errors".into());
        }
        Ok(stderr)
    }
}

/// The most recently built file in `dir` named `prefix…suffix`.
fn newest(dir: &Path, prefix: &str, suffix: &str) -> PathBuf {
    fs::read_dir(dir)
        .unwrap()
        .filter_map(|entry| entry.ok())
        .filter(|entry| {
            let name = entry.file_name();
            let name = name.to_string_lossy();
            name.starts_with(prefix) && name.ends_with(suffix)
        })
        .max_by_key(|entry| entry.metadata().and_then(|m| m.modified()).ok())
        .map(|entry| entry.path())
        .unwrap_or_else(|| panic!("no {prefix}*{suffix} in {}", dir.display()))
}

/// Just enough JSON for the compiler's diagnostics.
mod json {
    #[derive(Debug)]
    pub enum Value {
        Null,
        Bool(bool),
        Number(f64),
        String(String),
        Array(Vec<Value>),
        Object(Vec<(String, Value)>),
    }

    impl Value {
        pub fn get(&self, key: &str) -> Option<&Value> {
            match self {
                Value::Object(fields) => fields.iter().find(|(k, _)| k == key).map(|(_, v)| v),
                _ => None,
            }
            .filter(|v| !matches!(v, Value::Null))
        }

        pub fn as_str(&self) -> Option<&str> {
            match self {
                Value::String(s) => Some(s),
                _ => None,
            }
        }

        pub fn as_bool(&self) -> Option<bool> {
            match self {
                Value::Bool(b) => Some(*b),
                _ => None,
            }
        }

        pub fn as_number(&self) -> Option<f64> {
            match self {
                Value::Number(n) => Some(*n),
                _ => None,
            }
        }

        pub fn as_array(&self) -> Option<&[Value]> {
            match self {
                Value::Array(items) => Some(items),
                _ => None,
            }
        }
    }

    pub fn parse(text: &str) -> Result<Value, String> {
        let mut p = Parser {
            chars: text.chars().collect(),
            pos: 0,
        };
        let value = p.value()?;
        p.blank();
        if p.pos != p.chars.len() {
            return Err(format!("trailing characters at {}", p.pos));
        }
        Ok(value)
    }

    struct Parser {
        chars: Vec<char>,
        pos: usize,
    }

    impl Parser {
        fn blank(&mut self) {
            while self.chars.get(self.pos).is_some_and(|c| c.is_whitespace()) {
                self.pos += 1;
            }
        }

        fn eat(&mut self, c: char) -> bool {
            self.blank();
            if self.chars.get(self.pos) == Some(&c) {
                self.pos += 1;
                true
            } else {
                false
            }
        }

        fn expect(&mut self, c: char) -> Result<(), String> {
            if self.eat(c) {
                Ok(())
            } else {
                Err(format!("expected `{c}` at {}", self.pos))
            }
        }

        fn word(&mut self, word: &str, value: Value) -> Result<Value, String> {
            for c in word.chars() {
                if self.chars.get(self.pos) != Some(&c) {
                    return Err(format!("bad literal at {}", self.pos));
                }
                self.pos += 1;
            }
            Ok(value)
        }

        fn value(&mut self) -> Result<Value, String> {
            self.blank();
            match self.chars.get(self.pos) {
                Some('{') => {
                    self.pos += 1;
                    let mut fields = Vec::new();
                    if !self.eat('}') {
                        loop {
                            self.blank();
                            let key = self.string()?;
                            self.expect(':')?;
                            fields.push((key, self.value()?));
                            if self.eat('}') {
                                break;
                            }
                            self.expect(',')?;
                        }
                    }
                    Ok(Value::Object(fields))
                }
                Some('[') => {
                    self.pos += 1;
                    let mut items = Vec::new();
                    if !self.eat(']') {
                        loop {
                            items.push(self.value()?);
                            if self.eat(']') {
                                break;
                            }
                            self.expect(',')?;
                        }
                    }
                    Ok(Value::Array(items))
                }
                Some('"') => Ok(Value::String(self.string()?)),
                Some('t') => self.word("true", Value::Bool(true)),
                Some('f') => self.word("false", Value::Bool(false)),
                Some('n') => self.word("null", Value::Null),
                Some(_) => {
                    let start = self.pos;
                    while self
                        .chars
                        .get(self.pos)
                        .is_some_and(|c| c.is_ascii_digit() || "+-.eE".contains(*c))
                    {
                        self.pos += 1;
                    }
                    let text: String = self.chars[start..self.pos].iter().collect();
                    text.parse()
                        .map(Value::Number)
                        .map_err(|_| format!("bad number at {start}"))
                }
                None => Err("unexpected end".into()),
            }
        }

        fn string(&mut self) -> Result<String, String> {
            if self.chars.get(self.pos) != Some(&'"') {
                return Err(format!("expected a string at {}", self.pos));
            }
            self.pos += 1;
            let mut out = String::new();
            loop {
                let c = *self.chars.get(self.pos).ok_or("unterminated string")?;
                self.pos += 1;
                match c {
                    '"' => return Ok(out),
                    '\\' => {
                        let e = *self.chars.get(self.pos).ok_or("unterminated escape")?;
                        self.pos += 1;
                        match e {
                            'n' => out.push('\n'),
                            't' => out.push('\t'),
                            'r' => out.push('\r'),
                            'b' => out.push('\u{8}'),
                            'f' => out.push('\u{c}'),
                            'u' => out.push(self.unicode_escape()?),
                            other => out.push(other),
                        }
                    }
                    c => out.push(c),
                }
            }
        }

        /// `\uXXXX`, with surrogate pairs.
        fn unicode_escape(&mut self) -> Result<char, String> {
            let first = self.hex4()?;
            if (0xd800..0xdc00).contains(&first) {
                if self.chars.get(self.pos) == Some(&'\\')
                    && self.chars.get(self.pos + 1) == Some(&'u')
                {
                    self.pos += 2;
                    let second = self.hex4()?;
                    let code = 0x10000 + ((first - 0xd800) << 10) + (second.wrapping_sub(0xdc00));
                    return char::from_u32(code).ok_or_else(|| "bad surrogate pair".into());
                }
                return Ok(char::REPLACEMENT_CHARACTER);
            }
            Ok(char::from_u32(first).unwrap_or(char::REPLACEMENT_CHARACTER))
        }

        fn hex4(&mut self) -> Result<u32, String> {
            let digits: String = self
                .chars
                .get(self.pos..self.pos + 4)
                .ok_or("short \\u escape")?
                .iter()
                .collect();
            self.pos += 4;
            u32::from_str_radix(&digits, 16).map_err(|_| format!("bad \\u escape {digits}"))
        }
    }
}
