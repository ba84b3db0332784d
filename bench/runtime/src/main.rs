//! poll-bench: the run-time cost of one poll of the code that `join!`, `try_join!`, `select!`,
//! `select_biased!` and `stream_select!` generate, against the same state machine written by
//! hand, with 2, 8 and 64 members; and the heap allocations of each (there must be none).
//!
//!   poll-bench [--samples S] [--pending K] [--sample-ms T]   timed table (markdown)
//!   poll-bench --list                                        the case names
//!   poll-bench --once NAME [--pending K]                     one run of a case, for callgrind:
//!                                                            the run is inside `measured_run`
//!
//! Each sample times the generated case and then its hand-written twin (A B A B ...), every
//! measurement running the scenario enough times to last about T ms; the figures are medians,
//! minima and maxima over the samples, and the ratio is taken within each sample.

mod cases;
mod hand;
mod members;

use std::alloc::{GlobalAlloc, Layout, System};
use std::cell::Cell;
use std::hint::black_box;
use std::process::ExitCode;
use std::time::Instant;

use cases::{Case, Variant};

struct Counting;

thread_local! {
    static ALLOCATIONS: Cell<u64> = const { Cell::new(0) };
}

// SAFETY: forwards every call to the system allocator unchanged; it only counts.
unsafe impl GlobalAlloc for Counting {
    unsafe fn alloc(&self, layout: Layout) -> *mut u8 {
        let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
        System.alloc(layout)
    }

    unsafe fn alloc_zeroed(&self, layout: Layout) -> *mut u8 {
        let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
        System.alloc_zeroed(layout)
    }

    unsafe fn realloc(&self, ptr: *mut u8, layout: Layout, new_size: usize) -> *mut u8 {
        let _ = ALLOCATIONS.try_with(|n| n.set(n.get() + 1));
        System.realloc(ptr, layout, new_size)
    }

    unsafe fn dealloc(&self, ptr: *mut u8, layout: Layout) {
        System.dealloc(ptr, layout)
    }
}

#[global_allocator]
static ALLOCATOR: Counting = Counting;

/// Heap allocations made on this thread by one run of the case.
fn allocations_of(case: &Case, pending: u32) -> u64 {
    let before = ALLOCATIONS.with(Cell::get);
    black_box((case.run)(black_box(pending)));
    ALLOCATIONS.with(Cell::get) - before
}

/// The one run that callgrind counts (`--toggle-collect=*measured_run*`).
#[inline(never)]
fn measured_run(case: &Case, pending: u32) -> u64 {
    (case.run)(black_box(pending))
}

/// Nanoseconds per poll over `runs` runs of the case.
fn ns_per_poll(case: &Case, pending: u32, runs: u64) -> f64 {
    let start = Instant::now();
    let mut polls = 0;
    for _ in 0..runs {
        polls += (case.run)(black_box(pending));
    }
    start.elapsed().as_nanos() as f64 / polls as f64
}

/// Runs of the case that last about `ms` milliseconds.
fn calibrate(case: &Case, pending: u32, ms: f64) -> u64 {
    let mut runs = 1;
    loop {
        let start = Instant::now();
        for _ in 0..runs {
            black_box((case.run)(black_box(pending)));
        }
        let elapsed = start.elapsed().as_secs_f64() * 1e3;
        if elapsed >= ms / 4.0 {
            return ((runs as f64) * ms / elapsed).ceil() as u64;
        }
        runs *= 4;
    }
}

struct Stats {
    median: f64,
    min: f64,
    max: f64,
}

fn stats(values: &[f64]) -> Stats {
    let mut v = values.to_vec();
    v.sort_by(f64::total_cmp);
    let n = v.len();
    let median = if n % 2 == 1 {
        v[n / 2]
    } else {
        (v[n / 2 - 1] + v[n / 2]) / 2.0
    };
    Stats {
        median,
        min: v[0],
        max: v[n - 1],
    }
}

fn show(s: &Stats, digits: usize) -> String {
    format!("{:.d$} ({:.d$}–{:.d$})", s.median, s.min, s.max, d = digits)
}

struct Options {
    samples: usize,
    pending: u32,
    sample_ms: f64,
    once: Option<String>,
    list: bool,
}

fn parse_options() -> Result<Options, String> {
    let mut opt = Options {
        samples: 15,
        pending: 50,
        sample_ms: 4.0,
        once: None,
        list: false,
    };
    let mut args = std::env::args().skip(1);
    while let Some(arg) = args.next() {
        let mut value = |name: &str| args.next().ok_or(format!("{name} needs a value"));
        match arg.as_str() {
            "--samples" => opt.samples = value("--samples")?.parse().map_err(|e| format!("{e}"))?,
            "--pending" => opt.pending = value("--pending")?.parse().map_err(|e| format!("{e}"))?,
            "--sample-ms" => {
                opt.sample_ms = value("--sample-ms")?.parse().map_err(|e| format!("{e}"))?
            }
            "--once" => opt.once = Some(value("--once")?),
            "--list" => opt.list = true,
            other => return Err(format!("unknown argument {other}")),
        }
    }
    if opt.samples == 0 {
        return Err("--samples must be at least 1".into());
    }
    Ok(opt)
}

fn main() -> ExitCode {
    let opt = match parse_options() {
        Ok(opt) => opt,
        Err(e) => {
            eprintln!("poll-bench: {e}");
            return ExitCode::from(2);
        }
    };
    let cases = cases::all();
    if opt.list {
        for case in &cases {
            println!("{}", case.name());
        }
        return ExitCode::SUCCESS;
    }
    if let Some(name) = &opt.once {
        let Some(case) = cases.iter().find(|c| &c.name() == name) else {
            eprintln!("poll-bench: no case {name}");
            return ExitCode::from(2);
        };
        // A first run outside the counted one sets up what is set up once per thread (the
        // shuffle's generator), as in any program that has polled before.
        black_box((case.run)(black_box(opt.pending)));
        println!("{}", measured_run(case, opt.pending));
        return ExitCode::SUCCESS;
    }
    run_table(&cases, &opt)
}

/// The generated case and its hand-written twin, in the order of the case list.
fn pairs(cases: &[Case]) -> Vec<(&Case, &Case)> {
    let generated = cases.iter().filter(|c| c.variant == Variant::Generated);
    generated
        .map(|g| {
            let hand = cases
                .iter()
                .find(|c| {
                    c.variant == Variant::Hand && c.group == g.group && c.members == g.members
                })
                .expect("every generated case has a hand-written twin");
            (g, hand)
        })
        .collect()
}

fn run_table(cases: &[Case], opt: &Options) -> ExitCode {
    let pairs = pairs(cases);
    let mut allocations_ok = true;
    let mut runs = Vec::new();
    let mut allocs = Vec::new();
    for &(g, h) in &pairs {
        // Warm up, then count allocations of one run each.
        black_box((g.run)(opt.pending));
        black_box((h.run)(opt.pending));
        let a = (
            allocations_of(g, opt.pending),
            allocations_of(h, opt.pending),
        );
        allocations_ok &= a == (0, 0);
        allocs.push(a);
        runs.push((
            calibrate(g, opt.pending, opt.sample_ms),
            calibrate(h, opt.pending, opt.sample_ms),
        ));
    }
    let mut times: Vec<(Vec<f64>, Vec<f64>)> = vec![(Vec::new(), Vec::new()); pairs.len()];
    for _ in 0..opt.samples {
        for (i, &(g, h)) in pairs.iter().enumerate() {
            times[i].0.push(ns_per_poll(g, opt.pending, runs[i].0));
            times[i].1.push(ns_per_poll(h, opt.pending, runs[i].1));
        }
    }

    println!(
        "Poll cost, release build, {} samples (median (min–max)); members pending for {} polls, \
         then all ready (or all ended): every poll but the last visits every member",
        opt.samples, opt.pending
    );
    println!();
    println!("| macro | members | generated ns/poll | hand-written ns/poll | generated ÷ hand | heap allocations (generated, hand) |");
    println!("|---|---:|---:|---:|---:|---:|");
    let mut per_poll = std::collections::HashMap::new();
    for (i, &(g, _)) in pairs.iter().enumerate() {
        let (tg, th) = &times[i];
        let ratios: Vec<f64> = tg.iter().zip(th).map(|(a, b)| a / b).collect();
        per_poll.insert((g.group, g.members), tg.clone());
        println!(
            "| {} | {} | {} | {} | {} | {}, {} |",
            g.group,
            g.members,
            show(&stats(tg), 1),
            show(&stats(th), 1),
            show(&stats(&ratios), 2),
            allocs[i].0,
            allocs[i].1
        );
    }
    println!();
    println!("select_biased! against select! (generated code, same samples): the difference is the shuffle");
    println!();
    println!("| members | select_biased ÷ select |");
    println!("|---:|---:|");
    for n in [2, 8, 64] {
        if let (Some(b), Some(r)) = (
            per_poll.get(&("select_biased", n)),
            per_poll.get(&("select", n)),
        ) {
            let ratios: Vec<f64> = b.iter().zip(r).map(|(a, b)| a / b).collect();
            println!("| {n} | {} |", show(&stats(&ratios), 2));
        }
    }
    if allocations_ok {
        ExitCode::SUCCESS
    } else {
        eprintln!("poll-bench: a case allocated on the heap");
        ExitCode::FAILURE
    }
}
