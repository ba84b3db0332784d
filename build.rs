//! Compiles the C++ engine under `engine/src` into a static library and links it into the macro
//! crate, with nothing but the system C++ compiler and archiver.

use std::collections::VecDeque;
use std::env;
use std::ffi::OsString;
use std::fs;
use std::io;
use std::num::NonZeroUsize;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Output, Stdio};
use std::thread;

/// The engine is always built optimised, also for debug builds of the crate: macro expansion runs
/// inside every compilation that uses the crate. `-Og` compiles the engine in about a quarter
/// fewer instructions than `-O1` (11.4 against 15.0 billion for the whole engine as one unit,
/// measured before the templates were compiled ahead of time; 9.0 billion at `-Og` since) and
/// expands in about a quarter more (5 to 11 thousand instructions per invocation, well under a
/// thousandth of what an invocation costs the compiler); `-O0` compiles no faster than `-Og` and
/// expands three and a half to four and a half times slower (bench/build-cost).
const OPT_LEVEL: &str = "-Og";

const LIBRARY: &str = "vantrel_engine";

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let src_dir = root.join("engine/src");
    let include_dir = root.join("engine/include");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed={}", src_dir.display());
    println!("cargo:rerun-if-changed={}", include_dir.display());
    for var in ["CXX", "CXXFLAGS", "AR"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let mut sources = Vec::new();
    collect_sources(&src_dir, &mut sources);
    sources.sort();
    if sources.is_empty() {
        fail(&format!("no C++ sources found under {}", src_dir.display()));
    }

    let obj_dir = out_dir.join("engine");
    fs::create_dir_all(&obj_dir)
        .unwrap_or_else(|e| fail(&format!("cannot create {}: {e}", obj_dir.display())));

    let cxx = env::var_os("CXX").unwrap_or_else(|| OsString::from("c++"));
    let mut flags: Vec<OsString> = [
        "-std=c++20",
        "-fPIC",
        OPT_LEVEL,
        "-DNDEBUG",
        "-Wall",
        "-Wextra",
    ]
    .iter()
    .map(OsString::from)
    .collect();
    flags.push(include_flag(&src_dir));
    flags.push(include_flag(&include_dir));
    if let Ok(extra) = env::var("CXXFLAGS") {
        flags.extend(extra.split_whitespace().map(OsString::from));
    }

    let workers = job_count();
    let jobs = unity_jobs(&sources, &src_dir, &obj_dir, workers);
    let objects = compile_all(&cxx, &flags, &jobs, workers, &src_dir);

    let archive = out_dir.join(format!("lib{LIBRARY}.a"));
    // `ar` adds to an existing archive; start afresh so objects of removed sources go away.
    let _ = fs::remove_file(&archive);
    let ar = env::var_os("AR").unwrap_or_else(|| OsString::from("ar"));
    let mut cmd = Command::new(&ar);
    cmd.arg("crs").arg(&archive);
    cmd.args(&objects);
    let output = run(&mut cmd, &ar);
    if !output.status.success() {
        print_stderr(&output);
        fail(&format!(
            "`{}` failed to create {}",
            ar.to_string_lossy(),
            archive.display()
        ));
    }

    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={LIBRARY}");
    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    let runtime = match target_os.as_str() {
        "macos" | "ios" | "freebsd" | "openbsd" => "c++",
        _ => "stdc++",
    };
    println!("cargo:rustc-link-lib={runtime}");
    if target_os == "linux" {
        // A shared object may keep undefined symbols, and the compiler then fails to load the
        // macros with only "can't find crate"; refuse them when linking instead, naming each.
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }
}

/// One compiler process: `source` is an engine source, or a generated file that includes the
/// engine sources in `members` one after the other.
struct Job {
    source: PathBuf,
    object: PathBuf,
    members: Vec<PathBuf>,
}

/// Much of an engine translation unit's compile time goes to the standard headers it reads and
/// the instantiations every source needs, and every unit needs nearly the same ones; compiling
/// the sources in a few groups, each one translation unit, pays for them once per group instead
/// of once per file. There is one group per worker, up to `MAX_GROUPS`. In instructions at -Og
/// (callgrind): the whole engine as one unit 9.0 G; 2 groups 11.0 G, the heavier 5.5 G; 4 groups
/// 15.0 G, the heaviest 4.1 G: each group more costs about 2 G of processor time for a shorter
/// critical path.
const MAX_GROUPS: usize = 4;

/// A source that writes output through the output builder compiles about four times slower per
/// byte than a parser source (its argument lists, template tables and expansion code); groups are
/// balanced by this weight times the file's size. Of the weights 1 to 8, 4 gives the lightest
/// heaviest group of 4 and is within half a percent of the lightest of 2 (callgrind, -Og).
const BUILDER_WEIGHT: u64 = 4;

/// The compile cost of a source, for balancing the groups: its size, weighted.
fn weight(source: &Path) -> u64 {
    let Ok(text) = fs::read_to_string(source) else {
        return 0;
    };
    let size = text.len() as u64;
    if text.contains("#include \"quote/quote.h\"") {
        size * BUILDER_WEIGHT
    } else {
        size
    }
}

/// The parser's sources: they share the parser's headers and the instantiations those bring (its
/// vectors, optionals and inline tests), the other sources share the output builder's and the C
/// boundary's. Groups that keep the two families apart compile in fewer instructions than groups
/// that mix them (2 groups: 11.0 G against 11.4 G; callgrind, -Og).
const PARSER_DIR: &str = "syntax";

/// Splits the sources into groups of about equal weight and writes the file that includes each
/// group's members, in path order. The parser's sources and the others get groups of their own in
/// proportion to their weight, unless that leaves the heaviest group more than a tenth heavier than
/// a split of all sources together (as with three groups).
fn unity_jobs(sources: &[PathBuf], src_dir: &Path, obj_dir: &Path, workers: usize) -> Vec<Job> {
    let count = workers.clamp(1, MAX_GROUPS).min(sources.len());
    let sized: Vec<(u64, &PathBuf)> = sources.iter().map(|s| (weight(s), s)).collect();
    let (parser, other): (Vec<_>, Vec<_>) = sized.iter().partition(|(_, s)| {
        s.strip_prefix(src_dir)
            .is_ok_and(|r| r.starts_with(PARSER_DIR))
    });
    let mut groups = balance(&sized, count);
    if count >= 2 && !parser.is_empty() && !other.is_empty() {
        let parser_weight: u64 = parser.iter().map(|(w, _)| w).sum();
        let total: u64 = sized.iter().map(|(w, _)| w).sum::<u64>().max(1);
        let share = ((parser_weight * count as u64 + total / 2) / total) as usize;
        let parser_groups = share.clamp(1, count - 1);
        let mut split = balance(&parser, parser_groups);
        split.extend(balance(&other, count - parser_groups));
        if heaviest(&split) * 10 <= heaviest(&groups) * 11 {
            groups = split;
        }
    }
    groups
        .into_iter()
        .enumerate()
        .map(|(i, (_, mut members))| {
            members.sort();
            let source = obj_dir.join(format!("unity_{i}.cpp"));
            let mut text = String::from(
                "// Generated by build.rs: one translation unit for these engine sources.\n",
            );
            for member in &members {
                text.push_str(&format!("#include \"{}\"\n", member.display()));
            }
            write_if_changed(&source, &text);
            Job {
                object: obj_dir.join(format!("unity_{i}.o")),
                source,
                members,
            }
        })
        .collect()
}

/// `count` groups of about equal weight: heaviest source first, each to the lightest group.
fn balance(sized: &[(u64, &PathBuf)], count: usize) -> Vec<(u64, Vec<PathBuf>)> {
    let mut sorted = sized.to_vec();
    sorted.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut groups: Vec<(u64, Vec<PathBuf>)> = vec![(0, Vec::new()); count.max(1)];
    for (size, source) in sorted {
        let lightest = groups
            .iter_mut()
            .min_by_key(|(total, _)| *total)
            .expect("at least one group");
        lightest.0 += size;
        lightest.1.push(source.clone());
    }
    groups
}

fn heaviest(groups: &[(u64, Vec<PathBuf>)]) -> u64 {
    groups.iter().map(|(w, _)| *w).max().unwrap_or(0)
}

/// The job that compiles one engine source on its own.
fn single_job(src_dir: &Path, obj_dir: &Path, source: &Path) -> Job {
    Job {
        object: obj_dir.join(object_name(src_dir, source)),
        source: source.to_path_buf(),
        members: vec![source.to_path_buf()],
    }
}

fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).is_ok_and(|old| old == text) {
        return;
    }
    fs::write(path, text)
        .unwrap_or_else(|e| fail(&format!("cannot write {}: {e}", path.display())));
}

/// Every `.cpp` file below `dir`, at any depth.
fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>) {
    let mut pending = vec![dir.to_path_buf()];
    while let Some(dir) = pending.pop() {
        let entries = fs::read_dir(&dir)
            .unwrap_or_else(|e| fail(&format!("cannot read {}: {e}", dir.display())));
        for entry in entries {
            let path = entry
                .unwrap_or_else(|e| fail(&format!("cannot read {}: {e}", dir.display())))
                .path();
            if path.is_dir() {
                pending.push(path);
            } else if path.extension().is_some_and(|ext| ext == "cpp") {
                out.push(path);
            }
        }
    }
}

/// `token/lexer.cpp` becomes `token_lexer.o`: files of the same name in different directories
/// must not share an object.
fn object_name(src_dir: &Path, source: &Path) -> String {
    let relative = source.strip_prefix(src_dir).unwrap_or(source);
    let mut name = relative.with_extension("").to_string_lossy().into_owned();
    name = name.replace(['/', '\\'], "_");
    name.push_str(".o");
    name
}

fn include_flag(dir: &Path) -> OsString {
    let mut flag = OsString::from("-I");
    flag.push(dir);
    flag
}

fn job_count() -> usize {
    env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .filter(|&n| n > 0)
        .unwrap_or_else(|| thread::available_parallelism().map_or(1, NonZeroUsize::get))
}

/// Compiles the groups, at most `workers` compiler processes at a time, and returns the objects
/// to archive. A group that does not compile as one unit (two of its sources may give a
/// file-local name the same meaning twice) is compiled again file by file, so the build still
/// succeeds, or stops with the compiler's diagnostics for the file at fault.
fn compile_all(
    cxx: &OsString,
    flags: &[OsString],
    jobs: &[Job],
    workers: usize,
    src_dir: &Path,
) -> Vec<PathBuf> {
    let mut objects = Vec::new();
    let mut retry = Vec::new();
    for (job, output) in jobs.iter().zip(run_jobs(cxx, flags, jobs, workers)) {
        let output = spawned(output, cxx);
        if output.status.success() {
            forward_warnings(&output);
            objects.push(job.object.clone());
        } else if job.members.len() > 1 {
            println!(
                "cargo:warning=the engine sources of {} do not compile as one unit; compiling them \
                 one by one (do two of them share a file-local name?)",
                job.source.display()
            );
            let obj_dir = job.object.parent().unwrap_or(Path::new("."));
            retry.extend(job.members.iter().map(|m| single_job(src_dir, obj_dir, m)));
        } else {
            print_stderr(&output);
            fail_on(cxx, &job.members);
        }
    }
    let mut failed = Vec::new();
    for (job, output) in retry.iter().zip(run_jobs(cxx, flags, &retry, workers)) {
        let output = spawned(output, cxx);
        if output.status.success() {
            forward_warnings(&output);
            objects.push(job.object.clone());
        } else {
            print_stderr(&output);
            failed.extend(job.members.iter().cloned());
        }
    }
    if !failed.is_empty() {
        fail_on(cxx, &failed);
    }
    objects
}

/// Runs one compiler process per job, at most `workers` at a time; the outputs in job order. Each
/// process writes its diagnostics to a file beside its object, read back when it has ended: no
/// threads and no pipes that a talkative compiler could fill while another one is waited for.
fn run_jobs(
    cxx: &OsString,
    flags: &[OsString],
    jobs: &[Job],
    workers: usize,
) -> Vec<io::Result<Output>> {
    let mut results = Vec::with_capacity(jobs.len());
    let mut running: VecDeque<(Child, PathBuf)> = VecDeque::new();
    for job in jobs {
        if running.len() >= workers.max(1) {
            let (child, log) = running.pop_front().expect("a running compiler");
            results.push(finish(child, &log));
        }
        let log = job.object.with_extension("log");
        let started = fs::File::create(&log).and_then(|file| {
            let copy = file.try_clone()?;
            Command::new(cxx)
                .args(flags)
                .arg("-c")
                .arg(&job.source)
                .arg("-o")
                .arg(&job.object)
                .stdin(Stdio::null())
                .stdout(copy)
                .stderr(file)
                .spawn()
        });
        match started {
            Ok(child) => running.push_back((child, log)),
            Err(e) => {
                // Keep the order of the outputs: wait for the processes already started first.
                while let Some((child, log)) = running.pop_front() {
                    results.push(finish(child, &log));
                }
                results.push(Err(e));
            }
        }
    }
    while let Some((child, log)) = running.pop_front() {
        results.push(finish(child, &log));
    }
    results
}

/// Waits for one compiler process and collects what it wrote.
fn finish(mut child: Child, log: &Path) -> io::Result<Output> {
    let status = child.wait()?;
    let stderr = fs::read(log)?;
    let _ = fs::remove_file(log);
    Ok(Output {
        status,
        stdout: Vec::new(),
        stderr,
    })
}

fn spawned(output: io::Result<Output>, cxx: &OsString) -> Output {
    output.unwrap_or_else(|e| {
        fail(&format!(
            "cannot run `{}`: {e} (set CXX to the C++ compiler)",
            cxx.to_string_lossy()
        ))
    })
}

/// Warnings from a translation unit that compiled: shown without failing.
fn forward_warnings(output: &Output) {
    for line in String::from_utf8_lossy(&output.stderr).lines() {
        if !line.trim().is_empty() {
            println!("cargo:warning={line}");
        }
    }
}

fn fail_on(cxx: &OsString, sources: &[PathBuf]) -> ! {
    let names: Vec<String> = sources.iter().map(|s| s.display().to_string()).collect();
    fail(&format!(
        "the C++ compiler `{}` failed on {}",
        cxx.to_string_lossy(),
        names.join(", ")
    ))
}

fn run(cmd: &mut Command, program: &OsString) -> Output {
    cmd.output().unwrap_or_else(|e| {
        fail(&format!(
            "cannot run `{}`: {e} (set AR to the archiver)",
            program.to_string_lossy()
        ))
    })
}

fn print_stderr(output: &Output) {
    eprintln!("{}", String::from_utf8_lossy(&output.stdout));
    eprintln!("{}", String::from_utf8_lossy(&output.stderr));
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}
