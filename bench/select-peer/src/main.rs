//! select-peer: the run time of `vantrel::select!` beside `tokio::select!` at 2 and 8 branches
//! that are always ready, with the futures made anew each iteration, and of `stream_select!` of 2
//! and 8 always-ready `iter` streams beside a round-robin merge written by hand; with
//! `--variants`, also hand-written variants of the two expansions beside the macros' own, to
//! price a change of the expansion before it is made.
//!
//!   select-peer [--samples S] [--sample-ms T] [--variants]
//!
//! Each sample times every case of a row back to back (A B A B ...), each measurement running
//! long enough to last about T ms; the figures are medians, minima and maxima over the samples,
//! and each ratio is taken within a sample, so that the machine's load moves both sides alike.

mod cases;
mod variants;

use std::hint::black_box;
use std::process::ExitCode;
use std::time::Instant;

use cases::Case;

/// Nanoseconds per unit (iteration or item) over `runs` runs of the case.
fn ns_per_unit(case: &Case, runs: u64) -> f64 {
    let start = Instant::now();
    let mut units = 0;
    for _ in 0..runs {
        units += black_box((case.run)(black_box(case.size)));
    }
    start.elapsed().as_nanos() as f64 / units as f64
}

/// Runs of the case that last about `ms` milliseconds.
fn calibrate(case: &Case, ms: f64) -> u64 {
    let mut runs = 1;
    loop {
        let start = Instant::now();
        for _ in 0..runs {
            black_box((case.run)(black_box(case.size)));
        }
        let elapsed = start.elapsed().as_secs_f64() * 1e3;
        if elapsed >= ms / 4.0 {
            return ((runs as f64) * ms / elapsed).ceil() as u64;
        }
        runs *= 4;
    }
}

fn median_min_max(values: &[f64]) -> (f64, f64, f64) {
    let mut v = values.to_vec();
    v.sort_by(f64::total_cmp);
    let n = v.len();
    let median = if n % 2 == 1 {
        v[n / 2]
    } else {
        (v[n / 2 - 1] + v[n / 2]) / 2.0
    };
    (median, v[0], v[n - 1])
}

fn show(values: &[f64], digits: usize) -> String {
    let (median, min, max) = median_min_max(values);
    format!("{median:.digits$} [{min:.digits$}–{max:.digits$}]")
}

struct Options {
    samples: usize,
    sample_ms: f64,
    variants: bool,
}

fn parse_options() -> Result<Options, String> {
    let mut opt = Options {
        samples: 20,
        sample_ms: 10.0,
        variants: false,
    };
    let mut args = std::env::args().skip(1);
    while let Some(arg) = args.next() {
        let mut value = |name: &str| args.next().ok_or(format!("{name} needs a value"));
        match arg.as_str() {
            "--samples" => opt.samples = value("--samples")?.parse().map_err(|e| format!("{e}"))?,
            "--sample-ms" => {
                opt.sample_ms = value("--sample-ms")?.parse().map_err(|e| format!("{e}"))?
            }
            "--variants" => opt.variants = true,
            other => return Err(format!("unknown argument {other}")),
        }
    }
    if opt.samples == 0 {
        return Err("--samples must be at least 1".into());
    }
    Ok(opt)
}

/// One table: each row's cases timed back to back within every sample; the first case of a row
/// is the one the others are divided by.
fn table(title: &str, unit: &str, rows: &[Vec<Case>], opt: &Options) {
    let runs: Vec<Vec<u64>> = rows
        .iter()
        .map(|row| row.iter().map(|c| calibrate(c, opt.sample_ms)).collect())
        .collect();
    let mut times: Vec<Vec<Vec<f64>>> = rows.iter().map(|r| vec![Vec::new(); r.len()]).collect();
    for _ in 0..opt.samples {
        for (r, row) in rows.iter().enumerate() {
            for (c, case) in row.iter().enumerate() {
                times[r][c].push(ns_per_unit(case, runs[r][c]));
            }
        }
    }
    println!("{title}");
    println!();
    println!("| case | ns per {unit} | ÷ first of its group |");
    println!("|---|---:|---:|");
    for (r, row) in rows.iter().enumerate() {
        for (c, case) in row.iter().enumerate() {
            let ratios: Vec<f64> = times[r][c]
                .iter()
                .zip(&times[r][0])
                .map(|(a, b)| a / b)
                .collect();
            let ratio = if c == 0 {
                "–".to_string()
            } else {
                show(&ratios, 2)
            };
            println!("| {} | {} | {} |", case.name, show(&times[r][c], 2), ratio);
        }
    }
    println!();
}

fn main() -> ExitCode {
    let opt = match parse_options() {
        Ok(opt) => opt,
        Err(e) => {
            eprintln!("select-peer: {e}");
            return ExitCode::from(2);
        }
    };
    if let Err(e) = cases::check_all() {
        eprintln!("select-peer: {e}");
        return ExitCode::FAILURE;
    }
    let header = format!(
        "release build, {} samples, median [min–max]; ratios within each sample",
        opt.samples
    );
    table(
        &format!("select! beside tokio::select!, always-ready branches made anew each iteration ({header})"),
        "iteration",
        &cases::selects(),
        &opt,
    );
    table(
        &format!(
            "stream_select! beside a round-robin merge of always-ready iter streams ({header})"
        ),
        "item",
        &cases::stream_selects(),
        &opt,
    );
    if opt.variants {
        table(
            &format!("select! beside hand-written variants of its expansion ({header})"),
            "iteration",
            &variants::selects(),
            &opt,
        );
        table(
            &format!("stream_select! beside hand-written variants of its expansion ({header})"),
            "item",
            &variants::stream_selects(),
            &opt,
        );
    }
    ExitCode::SUCCESS
}
