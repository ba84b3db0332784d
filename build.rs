//! Compiles the C++ engine under `engine/src` into a static library and links it into the macro
//! crate, with nothing but the system C++ compiler and archiver.
//!
//! This script is itself compiled in every cold build of a crate that uses the macros, before
//! anything else of ours can start, so it is written to compile quickly: plain loops over indices
//! instead of sorts, closures and iterator chains, which each make the compiler generate and
//! optimise code of their own (bench/build-cost).

use std::env;
use std::ffi::{OsStr, OsString};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus, Stdio};

/// The engine is built at a level of its own, also for debug builds of the crate. Its compile is
/// most of a cold build's critical path, while expanding is a few percent of what an invocation
/// costs the compiler. Both compilers build it at `-O0`. clang compiles the whole engine as one
/// unit in 2.79 G instructions; g++ takes 6.24 G in the two groups of a 2-job build (the heavier
/// 3.14 G); at `-Og` g++ took 7.6 G and 4.4 G (0.92 s) when the -O0 build took 7.8 G (measured on
/// the engine before its own optional). One engine call at clang -O0 takes 52 to 150 thousand
/// instructions, against 18 to 63 thousand at `-Og`:
/// a select invocation checked costs the compiler about 15 M, so that is under 1% of it
/// (bench/build-cost, bench/expansion-cost).
const CLANG_OPT_LEVEL: &str = "-O0";
const OPT_LEVEL: &str = "-O0";

/// Tried first when CXX is not set: clang is the faster compiler of the engine. When it is not
/// there or fails on the engine, the build goes on with `c++`.
const PREFERRED_CXX: &str = "clang++";
const DEFAULT_CXX: &str = "c++";

const LIBRARY: &str = "vantrel_engine";

fn main() {
    let root = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let src_dir = root.join("engine/src");
    let include_dir = root.join("engine/include");

    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-changed={}", src_dir.display());
    println!("cargo:rerun-if-changed={}", include_dir.display());
    println!("cargo:rerun-if-env-changed=CXX");
    println!("cargo:rerun-if-env-changed=CXXFLAGS");
    println!("cargo:rerun-if-env-changed=AR");

    let mut sources = Vec::new();
    let mut templates = Vec::new();
    collect_sources(&src_dir, &mut sources, &mut templates);
    check_tables(&templates);
    if sources.is_empty() {
        fail(&format!("no C++ sources found under {}", src_dir.display()));
    }

    let obj_dir = out_dir.join("engine");
    if let Err(e) = fs::create_dir_all(&obj_dir) {
        fail(&format!("cannot create {}: {e}", obj_dir.display()));
    }

    // Without CXX, clang++ is tried without asking it first: when it is not there, starting it
    // fails at once, and the build goes on with `c++`.
    let workers = job_count();
    let chosen = env::var_os("CXX").is_none();
    let mut cxx = env::var_os("CXX").unwrap_or_else(|| OsString::from(PREFERRED_CXX));
    let mut clang = chosen || is_clang(&cxx);
    let mut jobs = unity_jobs(&sources, &src_dir, &obj_dir, workers, clang);
    let mut flags = compile_flags(clang, &src_dir, &include_dir);
    let mut result = compile_all(&cxx, &flags, &jobs, workers, &src_dir);
    if chosen && result.is_err() {
        if let Err(Failure::Sources(_)) = result {
            println!(
                "cargo:warning=`{PREFERRED_CXX}` failed to compile the macro engine; compiling it \
                 with `{DEFAULT_CXX}` (set CXX to choose the compiler)"
            );
        }
        cxx = OsString::from(DEFAULT_CXX);
        clang = is_clang(&cxx);
        jobs = unity_jobs(&sources, &src_dir, &obj_dir, workers, clang);
        flags = compile_flags(clang, &src_dir, &include_dir);
        result = compile_all(&cxx, &flags, &jobs, workers, &src_dir);
    }
    let objects = match result {
        Ok(objects) => objects,
        Err(Failure::Start(e)) => fail(&format!(
            "cannot run `{}`: {e} (set CXX to the C++ compiler)",
            cxx.to_string_lossy()
        )),
        Err(Failure::Sources(failed)) => fail_on(&cxx, &failed),
    };
    // The compiler and its flags, one a line, for bench/build-cost to compile the groups alike.
    let mut command = cxx.to_string_lossy().into_owned();
    for flag in &flags {
        command.push('\n');
        command.push_str(&flag.to_string_lossy());
    }
    command.push('\n');
    write_if_changed(&obj_dir.join("command.txt"), &command);

    let archive = out_dir.join(format!("lib{LIBRARY}.a"));
    // `ar` adds to an existing archive; start afresh so objects of removed sources go away.
    let _ = fs::remove_file(&archive);
    let ar = env::var_os("AR").unwrap_or_else(|| OsString::from("ar"));
    let mut cmd = Command::new(&ar);
    cmd.arg("crs").arg(&archive).args(&objects);
    match cmd.output() {
        Ok(output) if output.status.success() => {}
        Ok(output) => {
            eprintln!("{}", String::from_utf8_lossy(&output.stdout));
            eprintln!("{}", String::from_utf8_lossy(&output.stderr));
            fail(&format!(
                "`{}` failed to create {}",
                ar.to_string_lossy(),
                archive.display()
            ));
        }
        Err(e) => fail(&format!(
            "cannot run `{}`: {e} (set AR to the archiver)",
            ar.to_string_lossy()
        )),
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
/// of once per file. There is one group per worker, up to `MAX_GROUPS`. With clang at -O0 the
/// whole engine is one unit (3.4 G instructions by callgrind when this was measured, against
/// 4.4 G for two groups, the heavier 2.5 G; 2.79 G now); each group more costs about 1.1 G of processor time, and where the build runs
/// beside other crates (syn's, in most async projects) the other cores have work of their own.
/// g++ takes twice clang's instructions at the same level, so it keeps up to four groups.
const MAX_GROUPS: usize = 4;
const CLANG_MAX_GROUPS: usize = 1;

/// The compile cost per byte of a source, for balancing the groups, against a parser source's
/// (callgrind). A source that writes through the output builder (its argument lists, template
/// tables and expansion code): with g++ at -O0, of the weights 2 to 4, 4 gives the lightest
/// heaviest group of 4 (2.55 G against 2.67 G at 2) and of 2 a heavier group within 3% of the
/// lightest (3.94 G against 3.83 G) for 7% less processor time; clang, should it get more than
/// one group, generates code cheaply next to reading the templates, and the builder's sources
/// weigh 6 there.
/// The other sources (the tokens, the wire format, the C boundary) balance best with g++ in the
/// builder's groups at a parser source's weight, and with clang at 4 wherever they fit (in the
/// parser's group of 2: the heavier group 3.5 G against 3.9 G in the builder's).
const BUILDER_WEIGHT: u64 = 4;
const CLANG_BUILDER_WEIGHT: u64 = 6;
const CLANG_OTHER_WEIGHT: u64 = 4;

/// The parser's sources, and the include that marks a source writing through the output builder.
/// Each family shares its headers and the instantiations those bring (the parser's vectors and
/// optionals and inline tests; the builder's arguments and output), so groups that keep the two
/// apart compile in fewer instructions than groups that mix them (2 groups: 11.0 G against 11.4 G;
/// callgrind, g++ -Og). The other sources (tokens, the wire format, the C boundary) go wherever
/// they balance the groups best.
const PARSER_DIR: &str = "syntax";
const BUILDER_INCLUDE: &[u8] = b"#include \"quote/quote.h\"";

#[derive(Clone, Copy, PartialEq)]
enum Family {
    Parser,
    Builder,
    Other,
}

/// A source's family and compile cost, for balancing the groups: its size, weighted.
fn weigh(source: &Path, src_dir: &Path, clang: bool) -> (Family, u64) {
    let relative = source.strip_prefix(src_dir).unwrap_or(source);
    let text = fs::read(source).unwrap_or_default();
    let size = text.len() as u64;
    if relative.starts_with(PARSER_DIR) {
        (Family::Parser, size)
    } else if text
        .windows(BUILDER_INCLUDE.len())
        .any(|w| w == BUILDER_INCLUDE)
    {
        let weight = if clang {
            CLANG_BUILDER_WEIGHT
        } else {
            BUILDER_WEIGHT
        };
        (Family::Builder, size * weight)
    } else if clang {
        (Family::Other, size * CLANG_OTHER_WEIGHT)
    } else {
        (Family::Builder, size)
    }
}

/// Splits the sources into groups of about equal weight and writes the file that includes each
/// group's members, in path order. The parser's and the builder's sources get groups of their own
/// in proportion to their weight, and the other sources join the lightest, unless that leaves the
/// heaviest group more than a tenth heavier than a split of all sources together (as with three
/// groups).
fn unity_jobs(
    sources: &[PathBuf],
    src_dir: &Path,
    obj_dir: &Path,
    workers: usize,
    clang: bool,
) -> Vec<Job> {
    let most = if clang { CLANG_MAX_GROUPS } else { MAX_GROUPS };
    let count = workers.clamp(1, most).min(sources.len());
    let mut weights = Vec::with_capacity(sources.len());
    let mut all = Vec::with_capacity(sources.len());
    let mut parser = Vec::new();
    let mut builder = Vec::new();
    let mut other = Vec::new();
    let mut parser_weight = 0;
    let mut total = 0;
    for (i, source) in sources.iter().enumerate() {
        let (family, w) = weigh(source, src_dir, clang);
        weights.push(w);
        all.push(i);
        total += w;
        match family {
            Family::Parser => {
                parser.push(i);
                parser_weight += w;
            }
            Family::Builder => builder.push(i),
            Family::Other => other.push(i),
        }
    }

    // The group of each source, and the weight of each group.
    let mut group_of = vec![0; sources.len()];
    let mut totals = vec![0; count];
    balance(&weights, &all, 0..count, &mut group_of, &mut totals);
    let heaviest = max_of(&totals);
    if count >= 2 && !parser.is_empty() && !builder.is_empty() {
        let share = ((parser_weight * count as u64 + total / 2) / total.max(1)) as usize;
        let parser_groups = share.clamp(1, count - 1);
        let mut split = vec![0; sources.len()];
        let mut split_totals = vec![0; count];
        balance(
            &weights,
            &parser,
            0..parser_groups,
            &mut split,
            &mut split_totals,
        );
        balance(
            &weights,
            &builder,
            parser_groups..count,
            &mut split,
            &mut split_totals,
        );
        balance(&weights, &other, 0..count, &mut split, &mut split_totals);
        if max_of(&split_totals) * 10 <= heaviest * 11 {
            group_of = split;
        }
    }

    let mut jobs = Vec::with_capacity(count);
    for group in 0..count {
        let mut members = Vec::new();
        let mut text = String::from(
            "// Generated by build.rs: one translation unit for these engine sources.\n",
        );
        for (i, source) in sources.iter().enumerate() {
            if group_of[i] == group {
                text.push_str(&format!("#include \"{}\"\n", source.display()));
                members.push(source.clone());
            }
        }
        let source = obj_dir.join(format!("unity_{group}.cpp"));
        write_if_changed(&source, &text);
        jobs.push(Job {
            object: obj_dir.join(format!("unity_{group}.o")),
            source,
            members,
        });
    }
    jobs
}

/// Puts each of `members` (indices into `weights`) into one of the groups `groups`, writing its
/// group into `group_of` and adding its weight to the group's in `totals`: heaviest source first
/// (of equal weights the first in path order), each to the lightest group so far (of equal ones
/// the first).
fn balance(
    weights: &[u64],
    members: &[usize],
    groups: std::ops::Range<usize>,
    group_of: &mut [usize],
    totals: &mut [u64],
) {
    let mut placed = vec![false; members.len()];
    for _ in 0..members.len() {
        let mut next = 0;
        let mut found = false;
        for k in 0..members.len() {
            if !placed[k] && (!found || weights[members[k]] > weights[members[next]]) {
                next = k;
                found = true;
            }
        }
        placed[next] = true;
        let mut lightest = groups.start;
        for g in groups.clone() {
            if totals[g] < totals[lightest] {
                lightest = g;
            }
        }
        totals[lightest] += weights[members[next]];
        group_of[members[next]] = lightest;
    }
}

fn max_of(values: &[u64]) -> u64 {
    let mut max = 0;
    for &v in values {
        max = max.max(v);
    }
    max
}

fn write_if_changed(path: &Path, text: &str) {
    if let Ok(old) = fs::read_to_string(path) {
        if old == text {
            return;
        }
    }
    if let Err(e) = fs::write(path, text) {
        fail(&format!("cannot write {}: {e}", path.display()));
    }
}

/// Every `.cpp` file below `dir`, at any depth, in path order.
fn collect_sources(dir: &Path, out: &mut Vec<PathBuf>, templates: &mut Vec<PathBuf>) {
    let mut pending = vec![dir.to_path_buf()];
    while let Some(dir) = pending.pop() {
        let entries = match fs::read_dir(&dir) {
            Ok(entries) => entries,
            Err(e) => fail(&format!("cannot read {}: {e}", dir.display())),
        };
        for entry in entries {
            let path = match entry {
                Ok(entry) => entry.path(),
                Err(e) => fail(&format!("cannot read {}: {e}", dir.display())),
            };
            if path.is_dir() {
                pending.push(path);
            } else if path.extension() == Some("tmpl".as_ref()) {
                templates.push(path);
            } else if path.extension() == Some("cpp".as_ref()) {
                // Insertion in place keeps the list sorted: a few dozen files.
                let mut at = out.len();
                while at > 0 && out[at - 1] > path {
                    at -= 1;
                }
                out.insert(at, path);
            }
        }
    }
}

/// `token/lexer.cpp` becomes `token_lexer.o`: files of the same name in different directories
/// must not share an object.
fn object_name(src_dir: &Path, source: &Path) -> String {
    let relative = source.strip_prefix(src_dir).unwrap_or(source);
    let mut name = String::new();
    for part in relative.with_extension("").components() {
        if !name.is_empty() {
            name.push('_');
        }
        name.push_str(&part.as_os_str().to_string_lossy());
    }
    name.push_str(".o");
    name
}

/// The compiler's flags: the engine's level for clang or another compiler, then CXXFLAGS, which
/// can override it.
fn compile_flags(clang: bool, src_dir: &Path, include_dir: &Path) -> Vec<OsString> {
    let level = if clang { CLANG_OPT_LEVEL } else { OPT_LEVEL };
    let mut flags: Vec<OsString> = Vec::new();
    for flag in ["-std=c++20", "-fPIC", level, "-DNDEBUG", "-Wall", "-Wextra"] {
        flags.push(OsString::from(flag));
    }
    flags.push(include_flag(src_dir));
    flags.push(include_flag(include_dir));
    if let Ok(extra) = env::var("CXXFLAGS") {
        for flag in extra.split_whitespace() {
            flags.push(OsString::from(flag));
        }
    }
    flags
}

/// Whether `cxx` runs and says it is clang (which `c++` may be, as on macOS).
fn is_clang(cxx: &OsStr) -> bool {
    let mut cmd = Command::new(cxx);
    cmd.arg("--version")
        .stdin(Stdio::null())
        .stderr(Stdio::null());
    match cmd.output() {
        Ok(output) => {
            let clang = b"clang";
            output.status.success() && output.stdout.windows(clang.len()).any(|word| word == clang)
        }
        Err(_) => false,
    }
}

fn include_flag(dir: &Path) -> OsString {
    let mut flag = OsString::from("-I");
    flag.push(dir);
    flag
}

fn job_count() -> usize {
    if let Some(n) = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
    {
        if n > 0 {
            return n;
        }
    }
    match std::thread::available_parallelism() {
        Ok(n) => n.get(),
        Err(_) => 1,
    }
}

/// Why the engine did not compile.
enum Failure {
    /// The compiler could not be started.
    Start(std::io::Error),
    /// The compiler failed on these sources; its diagnostics are on stderr.
    Sources(Vec<PathBuf>),
}

/// Compiles the groups, at most `workers` compiler processes at a time, and returns the objects
/// to archive. A group that does not compile as one unit (two of its sources may give a
/// file-local name the same meaning twice) is compiled again file by file, so the build still
/// succeeds; otherwise the compiler's diagnostics are on stderr and the sources at fault are
/// returned.
fn compile_all(
    cxx: &OsString,
    flags: &[OsString],
    jobs: &[Job],
    workers: usize,
    src_dir: &Path,
) -> Result<Vec<PathBuf>, Failure> {
    let mut objects = Vec::new();
    let mut retry = Vec::new();
    let mut failed = Vec::new();
    let results = run_jobs(cxx, flags, jobs, workers).map_err(Failure::Start)?;
    for (job, (status, log)) in jobs.iter().zip(results) {
        if status.success() {
            forward_warnings(&log);
            objects.push(job.object.clone());
        } else if job.members.len() > 1 {
            println!(
                "cargo:warning=the engine sources of {} do not compile as one unit; compiling them \
                 one by one (do two of them share a file-local name?)",
                job.source.display()
            );
            let obj_dir = job.object.parent().unwrap_or(Path::new("."));
            for member in &job.members {
                retry.push(Job {
                    object: obj_dir.join(object_name(src_dir, member)),
                    source: member.clone(),
                    members: vec![member.clone()],
                });
            }
        } else {
            eprintln!("{log}");
            failed.push(job.source.clone());
        }
    }
    let results = run_jobs(cxx, flags, &retry, workers).map_err(Failure::Start)?;
    for (job, (status, log)) in retry.iter().zip(results) {
        if status.success() {
            forward_warnings(&log);
            objects.push(job.object.clone());
        } else {
            eprintln!("{log}");
            failed.push(job.source.clone());
        }
    }
    if failed.is_empty() {
        Ok(objects)
    } else {
        Err(Failure::Sources(failed))
    }
}

/// Runs one compiler process per job, at most `workers` at a time, oldest waited for first; each
/// job's exit status and diagnostics, in job order. Each process writes its diagnostics to a file
/// beside its object, read back when it has ended: no threads and no pipes that a talkative
/// compiler could fill while another one is waited for. A compiler that cannot be started is an
/// error, returned once the ones already running have ended.
fn run_jobs(
    cxx: &OsString,
    flags: &[OsString],
    jobs: &[Job],
    workers: usize,
) -> std::io::Result<Vec<(ExitStatus, String)>> {
    let mut results = Vec::with_capacity(jobs.len());
    let mut running: Vec<Child> = Vec::new();
    let mut waited = 0;
    for job in jobs {
        if running.len() >= workers.max(1) {
            results.push(finish(running.remove(0), &jobs[waited].object));
            waited += 1;
        }
        match spawn(cxx, flags, job) {
            Ok(child) => running.push(child),
            Err(e) => {
                for child in running {
                    let _ = finish(child, &jobs[waited].object);
                    waited += 1;
                }
                return Err(e);
            }
        }
    }
    for child in running {
        results.push(finish(child, &jobs[waited].object));
        waited += 1;
    }
    Ok(results)
}

/// Starts the compiler on one job, its output going to the job's log file.
fn spawn(cxx: &OsString, flags: &[OsString], job: &Job) -> std::io::Result<Child> {
    let log = fs::File::create(job.object.with_extension("log"))?;
    let copy = log.try_clone()?;
    Command::new(cxx)
        .args(flags)
        .arg("-c")
        .arg(&job.source)
        .arg("-o")
        .arg(&job.object)
        .stdin(Stdio::null())
        .stdout(copy)
        .stderr(log)
        .spawn()
}

/// Waits for one compiler process and collects what it wrote.
fn finish(mut child: Child, object: &Path) -> (ExitStatus, String) {
    let status = match child.wait() {
        Ok(status) => status,
        Err(e) => fail(&format!("cannot wait for the C++ compiler: {e}")),
    };
    let log = object.with_extension("log");
    let text = match fs::read(&log) {
        Ok(bytes) => String::from_utf8_lossy(&bytes).into_owned(),
        Err(e) => fail(&format!("cannot read {}: {e}", log.display())),
    };
    let _ = fs::remove_file(&log);
    (status, text)
}

/// Warnings from a translation unit that compiled: shown without failing.
fn forward_warnings(log: &str) {
    for line in log.lines() {
        if !line.trim().is_empty() {
            println!("cargo:warning={line}");
        }
    }
}

fn fail_on(cxx: &OsString, sources: &[PathBuf]) -> ! {
    let mut names = String::new();
    for source in sources {
        if !names.is_empty() {
            names.push_str(", ");
        }
        names.push_str(&source.to_string_lossy());
    }
    fail(&format!(
        "the C++ compiler `{}` failed on {names}",
        cxx.to_string_lossy()
    ))
}

fn fail(message: &str) -> ! {
    eprintln!("error: {message}");
    std::process::exit(1);
}

/// The engine compiles from the tables generated from its templates (`X.tmpl` into
/// `X_templates.h`), each of which names the FNV-1a hash of the template text it was made from on
/// its first line. A table whose template has changed since is refused here, where a hash of a few
/// kilobytes is all it costs, rather than compiled into a macro that expands the old template.
fn check_tables(templates: &[PathBuf]) {
    for tmpl in templates {
        let text = match fs::read(tmpl) {
            Ok(text) => text,
            Err(e) => fail(&format!("cannot read {}: {e}", tmpl.display())),
        };
        let mut hash: u64 = 0xcbf2_9ce4_8422_2325;
        for &b in &text {
            hash ^= u64::from(b);
            hash = hash.wrapping_mul(0x0100_0000_01b3);
        }
        let stem = tmpl.file_stem().unwrap_or_default().to_string_lossy();
        let table = tmpl.with_file_name(format!("{stem}_templates.h"));
        let first = fs::read_to_string(&table).unwrap_or_default();
        let first = first.lines().next().unwrap_or_default();
        if !first.contains(&format!("(fnv1a64 {hash:016x})")) {
            fail(&format!(
                "{} is stale: {} has changed since it was generated; regenerate the tables with \
                 `cmake -S engine -B target/engine && cmake --build target/engine --target templates`",
                table.display(),
                tmpl.display()
            ));
        }
    }
}
