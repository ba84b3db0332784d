//! The bridge meets an engine that fails: every defect reaches the compiler as a failed
//! expansion carrying the engine's message, and the compiler neither crashes nor hangs.
//!
//! No user input makes the real engine fail, so this test builds the macro crate again from its
//! unchanged source with the real engine behind a thin interposer (the linker's `--wrap`). The
//! interposer looks at the first identifier of an invocation and either passes the call on
//! unchanged, passes on a damaged buffer or a wrong macro id (so that the real engine refuses
//! it), or answers with output records no correct engine writes. A crate whose invocations name
//! each case is then compiled by the real compiler, and its errors are compared with the
//! message each case must produce.

// It tests the bridge, not a runtime: the conformance build leaves it out.
#![cfg(all(target_os = "linux", not(feature = "conformance")))]

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

/// The interposer, in C++ like the engine and built by the same compiler.
const INTERPOSER: &str = r#"
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
struct vantrel_output {
  uint32_t status;
  const uint8_t* data;
  size_t len;
  void* owner;
};
vantrel_output __real_vantrel_expand(uint32_t macro_id, const uint8_t* input, size_t len);
void __real_vantrel_output_free(vantrel_output* output);
}

namespace {

// Marks answers that the interposer made itself and must not hand to the engine to free.
const char kScripted = 0;

struct Scripted {
  const char* name;
  uint32_t status;
  const uint8_t* bytes;
  size_t len;
};

const uint8_t kUnknownTag[] = {200};
const uint8_t kOpenGroup[] = {5, 0, 0, 0, 0, 1};
const uint8_t kBadSpan[] = {0, 0, 0x10, 0, 0, 0, 1, 0, 0, 0, 'x'};
const uint8_t kBadTree[] = {7, 7, 0, 0, 0};
const uint8_t kNotUtf8[] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF};
const uint8_t kBadLiteral[] = {2, 0, 0, 0, 0, 3, 0, 0, 0, '1', ' ', '2'};
const uint8_t kBadIdent[] = {0, 0, 0, 0, 0, 0, 2, 0, 0, 0, '1', 'x'};
const uint8_t kCutShort[] = {1, 0, 0};
const char kDefect[] = "internal error in the macro engine: an expander broke";

const Scripted kAnswers[] = {
    {"unknown_tag", 0, kUnknownTag, sizeof kUnknownTag},
    {"open_group", 0, kOpenGroup, sizeof kOpenGroup},
    {"bad_span", 0, kBadSpan, sizeof kBadSpan},
    {"bad_tree", 0, kBadTree, sizeof kBadTree},
    {"not_utf8", 0, kNotUtf8, sizeof kNotUtf8},
    {"bad_literal", 0, kBadLiteral, sizeof kBadLiteral},
    {"bad_ident", 0, kBadIdent, sizeof kBadIdent},
    {"cut_short", 0, kCutShort, sizeof kCutShort},
    {"engine_defect", 1, reinterpret_cast<const uint8_t*>(kDefect), sizeof kDefect - 1},
    {"unknown_status", 7, nullptr, 0},
};

// The text of the first token when it is an identifier: header (8 bytes), tag 0, raw flag,
// length, text.
bool first_ident(const uint8_t* input, size_t len, const char* word) {
  const size_t n = std::strlen(word);
  if (len < 14 + n || input[8] != 0) return false;
  uint32_t text_len = 0;
  std::memcpy(&text_len, input + 10, 4);
  return text_len == n && std::memcmp(input + 14, word, n) == 0;
}

}  // namespace

extern "C" vantrel_output __wrap_vantrel_expand(uint32_t macro_id, const uint8_t* input,
                                                 size_t len) {
  if (first_ident(input, len, "truncated")) return __real_vantrel_expand(macro_id, input, len - 1);
  if (first_ident(input, len, "wrong_macro")) return __real_vantrel_expand(4, input, len);
  for (const Scripted& s : kAnswers) {
    if (first_ident(input, len, s.name)) {
      return {s.status, s.bytes, s.len, const_cast<char*>(&kScripted)};
    }
  }
  return __real_vantrel_expand(macro_id, input, len);
}

extern "C" void __wrap_vantrel_output_free(vantrel_output* output) {
  if (output->owner != &kScripted) __real_vantrel_output_free(output);
}
"#;

/// One invocation of the probe crate and the error the compiler must report for it: a failed
/// expansion ("proc macro panicked") with the message as its help, or an ordinary error.
struct Case {
    input: &'static str,
    message: &'static str,
}

const PANICKED: &str = "proc macro panicked";

const CASES: &[Case] = &[
    Case {
        input: "truncated, x",
        message: "the macro engine received a malformed token buffer: malformed input buffer at \
                  byte 33: missing end of stream",
    },
    Case {
        input: "wrong_macro",
        message: "internal error in the macro engine: the test attribute takes two input streams",
    },
    Case {
        input: "engine_defect",
        message: "internal error in the macro engine: an expander broke",
    },
    Case {
        input: "unknown_tag",
        message: "internal error in the macro engine: malformed output: unknown record tag 200",
    },
    Case {
        input: "open_group",
        message: "internal error in the macro engine: malformed output: a group was left open",
    },
    Case {
        input: "bad_span",
        message: "internal error in the macro engine: malformed output: span reference 4096 \
                  names no part of the 1 input trees",
    },
    Case {
        input: "bad_tree",
        message: "internal error in the macro engine: malformed output: input tree 7 does not \
                  exist (1 trees)",
    },
    Case {
        input: "not_utf8",
        message: "internal error in the macro engine: malformed output: text at byte 10 is not \
                  UTF-8",
    },
    Case {
        input: "cut_short",
        message: "internal error in the macro engine: malformed output: record cut short at byte 1",
    },
    // Texts the compiler's own token constructors refuse.
    Case {
        input: "bad_literal",
        message: "invalid token stream",
    },
    Case {
        input: "bad_ident",
        message: "`\"1x\"` is not a valid identifier",
    },
    Case {
        input: "unknown_status",
        message: "the macro engine answered with unknown status 7",
    },
];

/// A call the interposer passes on unchanged: the engine answers it with its own error report,
/// which shows that the rebuilt crate works as the real one does.
const PASSED_ON: Case = Case {
    input: "a b",
    message: "expected `,`",
};

#[test]
fn engine_defects_and_undecodable_answers_become_failed_expansions_with_the_message() {
    let deps = env::current_exe()
        .unwrap()
        .parent()
        .expect("the deps directory")
        .to_path_buf();
    let engine = engine_archive(deps.parent().expect("the profile directory"));
    let work = Path::new(env!("CARGO_TARGET_TMPDIR")).join("bridge_defects");
    fs::create_dir_all(&work).unwrap();
    let rustc = env::var_os("RUSTC").map_or_else(|| "rustc".into(), PathBuf::from);

    let interposer = work.join("interposer.o");
    fs::write(work.join("interposer.cpp"), INTERPOSER).unwrap();
    let cxx = env::var_os("CXX").unwrap_or_else(|| "c++".into());
    run(Command::new(&cxx)
        .args(["-std=c++20", "-fPIC", "-c"])
        .arg(work.join("interposer.cpp"))
        .arg("-o")
        .arg(&interposer));

    // The macro crate from its own source, linked against the real engine through the
    // interposer.
    let bridge_src = Path::new(env!("CARGO_MANIFEST_DIR")).join("../../src/lib.rs");
    let bridge = work.join("libbridge_under_test.so");
    run(Command::new(&rustc)
        .args([
            "--edition=2021",
            "--crate-type=proc-macro",
            "--crate-name=bridge_under_test",
            "--extern",
            "proc_macro",
        ])
        .arg(&bridge_src)
        .arg("-o")
        .arg(&bridge)
        .arg("-L")
        .arg(format!("native={}", engine.parent().unwrap().display()))
        .args(["-l", "static=vantrel_engine", "-l", "dylib=stdc++"])
        .arg("-C")
        .arg(format!("link-arg={}", interposer.display()))
        .args([
            "-C",
            "link-arg=-Wl,--wrap=vantrel_expand,--wrap=vantrel_output_free",
        ]));

    // One invocation per line, so that an error's line names its case.
    let cases: Vec<&Case> = std::iter::once(&PASSED_ON).chain(CASES).collect();
    let mut probe = String::from("extern crate bridge_under_test as m;\n");
    for (n, case) in cases.iter().enumerate() {
        probe.push_str(&format!(
            "pub fn f{n}() {{ m::join_internal!({}); }}\n",
            case.input
        ));
    }
    fs::write(work.join("probe.rs"), &probe).unwrap();
    let output = Command::new(&rustc)
        .args([
            "--edition=2021",
            "--crate-type=lib",
            "--emit=metadata",
            "--color=never",
        ])
        .arg("--extern")
        .arg(format!("bridge_under_test={}", bridge.display()))
        .arg("--out-dir")
        .arg(&work)
        .arg("probe.rs")
        .current_dir(&work)
        .output()
        .expect("running the compiler");
    let stderr = String::from_utf8_lossy(&output.stderr);

    // The compiler reports errors and goes on to the next invocation; it does not crash.
    assert_eq!(output.status.code(), Some(1), "compiler output:\n{stderr}");
    assert!(
        !stderr.contains("internal compiler error"),
        "compiler output:\n{stderr}"
    );
    let mut expected: Vec<String> = vec![format!("2: {}", PASSED_ON.message)];
    for (n, case) in CASES.iter().enumerate() {
        expected.push(format!("{}: {PANICKED} ({})", n + 3, case.message));
    }
    assert_eq!(errors(&stderr), expected, "compiler output:\n{stderr}");
}

/// The errors of the compiler's human-readable output as "line: message", with the help
/// message in parentheses when there is one; the closing summary left out.
fn errors(stderr: &str) -> Vec<String> {
    let mut errors = Vec::new();
    let mut current: Option<(String, String, Option<String>)> = None;
    let mut flush = |current: &mut Option<(String, String, Option<String>)>| {
        if let Some((line, message, help)) = current.take() {
            errors.push(match help {
                Some(help) => format!("{line}: {message} ({help})"),
                None => format!("{line}: {message}"),
            });
        }
    };
    for l in stderr.lines() {
        if let Some(message) = l.strip_prefix("error: ") {
            flush(&mut current);
            if !message.starts_with("aborting due to") {
                current = Some((String::new(), message.to_owned(), None));
            }
        } else if let Some((line, _, help)) = current.as_mut() {
            let l = l.trim_start();
            if let Some(at) = l.strip_prefix("--> probe.rs:") {
                *line = at.split(':').next().unwrap_or_default().to_owned();
            } else if let Some(message) = l.strip_prefix("= help: message: ") {
                *help = Some(message.to_owned());
            }
        }
    }
    flush(&mut current);
    errors
}

/// The engine archive that the macro crate's build script compiled for this build.
fn engine_archive(profile: &Path) -> PathBuf {
    fs::read_dir(profile.join("build"))
        .expect("the build directory")
        .filter_map(|entry| entry.ok())
        .filter(|entry| {
            entry
                .file_name()
                .to_string_lossy()
                .starts_with("vantrel-macro-")
        })
        .map(|entry| entry.path().join("out/libvantrel_engine.a"))
        .filter(|path| path.is_file())
        .max_by_key(|path| path.metadata().and_then(|m| m.modified()).ok())
        .expect("the engine archive built for vantrel-macro")
}

fn run(cmd: &mut Command) {
    let output = cmd
        .output()
        .unwrap_or_else(|e| panic!("cannot run {cmd:?}: {e}"));
    assert!(
        output.status.success(),
        "{cmd:?} failed:\n{}",
        String::from_utf8_lossy(&output.stderr)
    );
}
