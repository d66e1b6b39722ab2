"""Times the cleaner's headless driver next to the engines' own clients running the same statements.

Every pair runs in turn (ours, baseline, ours, ...) so that drift of the machine hits both alike;
the table shows medians of whole-process wall time and the median of the per-pair ratios.
"""
import argparse
import os
import pathlib
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, stdin=None, env=None, stdout=None):
    """Wall seconds and peak resident kilobytes of one finished process; its output goes to the
    file `stdout`, or nowhere."""
    with open(stdin or os.devnull, "rb") as source, open(stdout or os.devnull, "wb") as target:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=source, stdout=target,
                                   stderr=subprocess.PIPE, env=env)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    error = process.stderr.read().decode()
    process.stderr.close()
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({process.returncode}): {error}")
    return elapsed, usage.ru_maxrss


class Pair:
    def __init__(self, name, ours, baseline, prepare=None):
        self.name, self.ours, self.baseline, self.prepare = name, ours, baseline, prepare


def measure(pair, runs):
    times = {"ours": [], "baseline": []}
    ratios = []
    for _ in range(runs):
        for side in ("ours", "baseline"):
            if pair.prepare:
                pair.prepare()
            times[side].append(run(*getattr(pair, side))[0])
        ratios.append(times["ours"][-1] / times["baseline"][-1])
    return (statistics.median(times["ours"]), statistics.median(times["baseline"]),
            statistics.median(ratios), min(ratios), max(ratios))


def read_only_uri(path):
    return pathlib.Path(path).resolve().as_uri() + "?mode=ro"


def sqlite_library_ids(path):
    db = sqlite3.connect(read_only_uri(path), uri=True)
    ids = [int(row[0]) for row in db.execute("SELECT id, name FROM libraries ORDER BY name")]
    db.close()
    return ids


def scan_statements(ids, exists, quote):
    """The statements the scan sends, with the values written in as the shells need them."""
    out = [exists("libraries"), exists("tracks2"), "SELECT COUNT(*) FROM tracks2",
           "SELECT id, name FROM libraries ORDER BY name"]
    for library in ids:
        table = quote(f"library_{library}")
        out += [exists(f"library_{library}"), f"SELECT COUNT(*) FROM {table}",
                f"SELECT l.id, l.track_id, COALESCE(l.fn, '') FROM {table} AS l LEFT JOIN tracks2"
                " AS t ON t.track_id = l.track_id WHERE l.track_id IS NOT NULL AND t.track_id IS"
                " NULL ORDER BY l.id"]
    return out


def delete_statements(path, ids, quote):
    db = sqlite3.connect(read_only_uri(path), uri=True)
    out = []
    for library in ids:
        table = quote(f"library_{library}")
        for row, track in db.execute(
                f"SELECT l.id, l.track_id FROM {table} AS l LEFT JOIN tracks2 AS t ON t.track_id"
                " = l.track_id WHERE l.track_id IS NOT NULL AND t.track_id IS NULL ORDER BY l.id"):
            # int() keeps the statement's meaning fixed whatever the file holds.
            out.append(f"DELETE FROM {table} WHERE id={int(row)} AND track_id={int(track)} AND"
                       f" NOT EXISTS (SELECT 1 FROM tracks2 WHERE track_id={int(track)})")
    db.close()
    return out


def write_script(folder, name, statements):
    """One statement a line; the shell's dot-commands take no semicolon."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as script:
        for statement in statements:
            script.write(statement + ("\n" if statement.startswith(".") else ";\n"))
    return path


def mysql_cleanup_scripts(work, prefix, sqlite_file, run_db, pristine):
    """The client's cleanup of the rows of `sqlite_file` in `run_db`, and the script that puts
    the deleted rows back from `pristine`."""
    ids = sqlite_library_ids(sqlite_file)
    exists = lambda name: ("SELECT 1 FROM information_schema.tables WHERE table_schema="
                           f"'{run_db}' AND table_name='{name}'")
    bq = lambda name: f"`{name}`"
    deletes = delete_statements(sqlite_file, ids, bq)
    clean = write_script(work, f"{prefix}-clean.sql",
                         scan_statements(ids, exists, bq) + ["SET autocommit=0"] + deletes +
                         ["COMMIT"])
    restore = write_script(work, f"{prefix}-restore.sql", [
        f"INSERT INTO `{run_db}`.`library_{i}` SELECT p.* FROM `{pristine}`.`library_{i}` AS p"
        f" LEFT JOIN `{run_db}`.`library_{i}` AS r ON r.id = p.id WHERE r.id IS NULL"
        for i in ids])
    return clean, restore, len(deletes)


def latency_table(options, work):
    """Our cleanup and the client's per-row one, both through a proxy that holds back every
    packet for the same time in each direction."""
    host, port, user, pristine, run_db = options.latency_mysql.split(":")
    clean, restore, orphans = mysql_cleanup_scripts(work, "latency", options.latency_set, run_db,
                                                    pristine)
    backups = os.path.join(work, "latency-backups")
    direct = ["mariadb", "--no-defaults", "-h", host, "-P", port, "-u", user]

    def restore_rows():
        shutil.rmtree(backups, ignore_errors=True)
        os.makedirs(backups)
        run(direct + [run_db], restore)

    print()
    print(f"| MariaDB cleanup through the delaying proxy ({orphans:,} orphaned entries) |"
          " ours (s) | mariadb client, per row (s) |"
          f" ratio, median of {options.runs} pairs (min–max) |")
    print("|---|---:|---:|---:|")
    def row(name, target_port):
        client = ["mariadb", "--no-defaults", "-h", host, "-P", target_port, "-u", user]
        pair = Pair(name, ([options.driver, "clean-mysql", host, target_port, run_db, user,
                            backups], None, None),
                    (client + [run_db], clean, None), prepare=restore_rows)
        print_latency_row(pair, options.runs)

    proxied_rows(options, port, options.delays, row)


def print_latency_row(pair, runs):
    ours, baseline, ratio, low, high = measure(pair, runs)
    print(f"| {pair.name} | {ours:.2f} | {baseline:.2f} | {ratio:.3f} ({low:.3f}–{high:.3f}) |",
          flush=True)


def proxied_rows(options, port, delays, row):
    """`row(name, port)` straight to the server, then through the proxy at each delay."""
    # Straight to the server as well: the proxy's own hop costs the per-statement client most.
    row("loopback, no proxy", port)
    for delay in delays:
        proxy = subprocess.Popen([options.proxy, port, str(delay)], stdout=subprocess.PIPE,
                                 text=True)
        try:
            row(f"{delay / 1000:g} ms each way", proxy.stdout.readline().strip())
        finally:
            proxy.kill()
            proxy.wait()


def latency_scan_table(options, work):
    """Our scan of many small libraries, and the client sending the same statements as a scan
    library by library, one after another, both through the proxy."""
    host, port, user, database = options.latency_scan_mysql.split(":")
    ids = sqlite_library_ids(options.latency_scan_set)
    exists = lambda name: ("SELECT 1 FROM information_schema.tables WHERE table_schema="
                           f"'{database}' AND table_name='{name}'")
    statements = scan_statements(ids, exists, lambda name: f"`{name}`")
    script = write_script(work, "latency-scan.sql", statements)

    print()
    print(f"| MariaDB scan through the delaying proxy ({len(ids):,} libraries,"
          f" {len(statements):,} statements) | ours (s) |"
          " mariadb client, statement by statement (s) |"
          f" ratio, median of {options.runs} pairs (min–max) |")
    print("|---|---:|---:|---:|")
    def row(name, target_port):
        client = ["mariadb", "--no-defaults", "-h", host, "-P", target_port, "-u", user]
        pair = Pair(name, ([options.driver, "scan-mysql", host, target_port, database, user],
                           None, None),
                    (client + [database], script, None))
        print_latency_row(pair, options.runs)

    proxied_rows(options, port, options.scan_delays, row)


def run_sampled(command, stdin=None):
    """Wall seconds and the peak of anonymous resident memory (the heap, whatever allocates it)
    of one finished process, sampled every millisecond from /proc."""
    with open(stdin or os.devnull, "rb") as source:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=source, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        peak = 0
        while process.poll() is None:
            try:
                with open(f"/proc/{process.pid}/status") as status:
                    for line in status:
                        if line.startswith("RssAnon:"):
                            peak = max(peak, int(line.split()[1]) * 1024)
            except (FileNotFoundError, ProcessLookupError, ValueError):
                pass
            time.sleep(0.001)
        elapsed = time.perf_counter() - start
    if process.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({process.returncode})")
    return elapsed, peak


def sized_table(options, work):
    """The SQLite cleanup and restore at each size beside the shell's floor, with peak heap."""
    print()
    print(f"| set | orphaned entries | cleanup (s) | shell (s) | cleanup / shell, median of"
          f" {options.runs} pairs (min–max) | cleanup peak heap (MiB) | scan peak heap (MiB) |"
          f" restore (s) | restore peak heap (MiB) | `sqlite3 DB < .sql` (s) | its peak heap (MiB) |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    mib = lambda value: f"{value / 1048576:.0f}"
    for label, path in (item.split("=", 1) for item in options.sized):
        ids = sqlite_library_ids(path)
        sq = lambda name: f'"{name}"'
        exists = lambda name: f"SELECT 1 FROM sqlite_master WHERE type='table' AND name='{name}'"
        deletes = delete_statements(path, ids, sq)
        copy = os.path.join(work, "sized-copy.db")
        backups = os.path.join(work, "sized-backups")
        clean_sql = write_script(work, f"sized-{label}-clean.sql",
                                 ["PRAGMA mmap_size=1073741824"] + scan_statements(ids, exists, sq)
                                 + [f".backup '{os.path.join(backups, 'shell-copy.db')}'", "BEGIN"]
                                 + deletes + ["COMMIT"])

        def fresh_copy():
            shutil.rmtree(backups, ignore_errors=True)
            os.makedirs(backups)
            shutil.copyfile(path, copy)
            subprocess.run(["sync"], check=True)

        ours, shell, ratios, heaps = [], [], [], []
        for _ in range(options.runs):
            fresh_copy()
            elapsed, peak = run_sampled([options.driver, "clean", copy, backups])
            ours.append(elapsed)
            heaps.append(peak)
            fresh_copy()
            shell.append(run_sampled(["sqlite3", copy], clean_sql)[0])
            ratios.append(ours[-1] / shell[-1])
        scan_heap = statistics.median(run_sampled([options.driver, "scan", path])[1]
                                      for _ in range(options.runs))
        # A restore of the cleanup's set into the cleaned file, and the shell replaying its file.
        cleaned = os.path.join(work, "sized-cleaned.db")
        fresh_copy()
        run([options.driver, "clean", copy, backups])
        shutil.copyfile(copy, cleaned)
        stamp = only_stamp(backups)
        script = os.path.join(backups, f"deleted-rows-{stamp}.sql")
        restores, restore_heaps, replays, replay_heaps = [], [], [], []
        for _ in range(options.runs):
            shutil.copyfile(cleaned, copy)
            elapsed, peak = run_sampled([options.driver, "restore", copy, stamp, backups])
            restores.append(elapsed)
            restore_heaps.append(peak)
            shutil.copyfile(cleaned, copy)
            elapsed, peak = run_sampled(["sqlite3", copy], script)
            replays.append(elapsed)
            replay_heaps.append(peak)
        median = statistics.median
        print(f"| {label} | {len(deletes):,} | {median(ours):.2f} | {median(shell):.2f} |"
              f" {median(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f}) |"
              f" {mib(median(heaps))} | {mib(scan_heap)} | {median(restores):.2f} |"
              f" {mib(median(restore_heaps))} | {median(replays):.2f} |"
              f" {mib(median(replay_heaps))} |", flush=True)


def only_stamp(folder):
    """The stamp of the one backup set in `folder`."""
    records = [name for name in os.listdir(folder) if name.endswith(".rows")]
    if len(records) != 1:
        sys.exit(f"expected one backup set in {folder}, found {records}")
    return records[0][len("deleted-rows-"):-len(".rows")]


def restore_tables(options, work):
    """Our restore of a cleanup's backup set against the engine's client replaying the set's
    restore file: SQLite on the standard set, MariaDB through the delaying proxy on the latency
    set; and the list of a folder of many sets."""
    print()
    print(f"| restore of a backup set | entries | ours (s) | engine's client replaying"
          f" deleted-rows-<stamp>.sql (s) | ratio, median of {options.runs} pairs (min–max) |")
    print("|---|---:|---:|---:|---:|")
    backups = os.path.join(work, "restore-backups")
    cleaned = os.path.join(work, "restore-cleaned.db")
    copy = os.path.join(work, "restore-copy.db")
    shutil.rmtree(backups, ignore_errors=True)
    os.makedirs(backups)
    shutil.copyfile(options.standard, cleaned)
    run([options.driver, "clean", cleaned, backups])
    stamp = only_stamp(backups)
    script = os.path.join(backups, f"deleted-rows-{stamp}.sql")
    entries = sum(line.startswith("INSERT INTO") for line in open(script, encoding="utf-8"))
    pair = Pair("SQLite, ours vs `sqlite3 DB < file`",
                ([options.driver, "restore", copy, stamp, backups], None, None),
                (["sqlite3", copy], script, None),
                prepare=lambda: shutil.copyfile(cleaned, copy))
    ours, baseline, ratio, low, high = measure(pair, options.runs)
    print(f"| {pair.name} | {entries:,} | {ours:.2f} | {baseline:.2f} |"
          f" {ratio:.3f} ({low:.3f}–{high:.3f}) |", flush=True)

    if options.latency_mysql and options.proxy:
        host, port, user, pristine, run_db = options.latency_mysql.split(":")
        _, refill, _ = mysql_cleanup_scripts(work, "restore", options.latency_set, run_db, pristine)
        direct = ["mariadb", "--no-defaults", "-h", host, "-P", port, "-u", user]
        my_backups = os.path.join(work, "restore-mysql-backups")
        scratch = os.path.join(work, "restore-mysql-scratch")
        shutil.rmtree(my_backups, ignore_errors=True)
        os.makedirs(my_backups)
        run(direct + [run_db], refill)
        run([options.driver, "clean-mysql", host, port, run_db, user, my_backups])
        my_stamp = only_stamp(my_backups)
        my_script = os.path.join(my_backups, f"deleted-rows-{my_stamp}.sql")
        my_entries = sum(line.startswith("INSERT INTO")
                         for line in open(my_script, encoding="utf-8"))

        # The same rows deleted again before each run, straight to the server.
        def clean_again():
            shutil.rmtree(scratch, ignore_errors=True)
            os.makedirs(scratch)
            run([options.driver, "clean-mysql", host, port, run_db, user, scratch])

        # A round trip of 1 ms (0.5 ms each way), and of 2 ms.
        for delay in (500, 1000):
            proxy = subprocess.Popen([options.proxy, port, str(delay)], stdout=subprocess.PIPE,
                                     text=True)
            try:
                proxied = proxy.stdout.readline().strip()
                client = ["mariadb", "--no-defaults", "-h", host, "-P", proxied, "-u", user]
                pair = Pair(f"MariaDB through the proxy, {delay / 1000:g} ms each way,"
                            " ours vs `mariadb DB < file`",
                            ([options.driver, "restore-mysql", host, proxied, run_db, user,
                              my_stamp, my_backups], None, None),
                            (client + [run_db], my_script, None), prepare=clean_again)
                ours, baseline, ratio, low, high = measure(pair, options.runs)
                print(f"| {pair.name} | {my_entries:,} | {ours:.2f} | {baseline:.2f} |"
                      f" {ratio:.3f} ({low:.3f}–{high:.3f}) |", flush=True)
            finally:
                proxy.kill()
                proxy.wait()
        run(direct + [run_db], refill)

    if options.list_set:
        # One cleanup's set, copied under as many stamps.
        folder = os.path.join(work, "list-sets")
        source = os.path.join(work, "list-source")
        for path in (folder, source):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
        list_copy = os.path.join(work, "list-copy.db")
        shutil.copyfile(options.list_set, list_copy)
        run([options.driver, "clean", list_copy, source])
        one = only_stamp(source)
        for i in range(options.list_sets):
            stamp = f"2026{1 + i // 28 % 12:02d}{1 + i % 28:02d}-120000-{i:06d}"
            for name in os.listdir(source):
                shutil.copyfile(os.path.join(source, name),
                                os.path.join(folder, name.replace(one, stamp)))
        listed = subprocess.run([options.driver, "list", folder], check=True,
                                capture_output=True, text=True).stdout.splitlines()
        per_set = listed[0].split()[1] if listed else "?"
        times = [run([options.driver, "list", folder])[0] for _ in range(options.runs)]
        print()
        print("| list of backup sets | sets | entries each | whole program, median (s) |"
              " target (s) |")
        print("|---|---:|---:|---:|---:|")
        print(f"| cleaner-driver list | {len(listed)} | {per_set.split('=')[1]} |"
              f" {statistics.median(times):.3f} | 0.5 |", flush=True)


def windows_mysql_table(options, work):
    """The Windows driver under wine beside the Linux driver: the latency table's MySQL scan and
    cleanup through the delaying proxy, both over the same TLS link."""
    host, port, user, pristine, run_db = options.latency_mysql.split(":")
    scan_db = options.latency_scan_mysql.split(":")[3]
    _, restore, orphans = mysql_cleanup_scripts(work, "windows-latency", options.latency_set,
                                                run_db, pristine)
    direct = ["mariadb", "--no-defaults", "-h", host, "-P", port, "-u", user]
    backups = os.path.join(work, "windows-latency-backups")
    windows_backups = subprocess.run(options.windows_runner + ["winepath", "-w", backups],
                                     check=True, capture_output=True, text=True).stdout.strip()

    def restore_rows():
        shutil.rmtree(backups, ignore_errors=True)
        os.makedirs(backups)
        run(direct + [run_db], restore)

    delay = options.windows_delay
    proxy = subprocess.Popen([options.proxy, port, str(delay)], stdout=subprocess.PIPE, text=True)
    try:
        proxied = proxy.stdout.readline().strip()
        windows = options.windows_runner + [options.windows_driver]
        print()
        print(f"| MariaDB through the delaying proxy ({2 * delay / 1000:g} ms round trip), TLS |"
              " Windows driver under wine (s) | Linux driver (s) |"
              f" ratio, median of {options.runs} pairs (min–max) |")
        print("|---|---:|---:|---:|")
        scan = ["scan-mysql", host, proxied, scan_db, user]
        print_latency_row(Pair(f"scan of {len(sqlite_library_ids(options.latency_scan_set)):,}"
                               " libraries", (windows + scan, None, None),
                               ([options.driver] + scan, None, None)), options.runs)
        clean = ["clean-mysql", host, proxied, run_db, user]
        print_latency_row(Pair(f"cleanup of {orphans:,} orphaned entries",
                               (windows + clean + [windows_backups], None, None),
                               ([options.driver] + clean + [backups], None, None),
                               prepare=restore_rows), options.runs)
        # What wine itself adds to every Windows run: the driver started for nothing (its usage
        # text), against the same on Linux.
        starts = {"windows": [], "linux": []}
        for _ in range(options.runs):
            for side, command in (("windows", windows), ("linux", [options.driver])):
                start = time.perf_counter()
                subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                starts[side].append(time.perf_counter() - start)
        print(f"| start of the program alone (usage text) | {statistics.median(starts['windows']):.2f}"
              f" | {statistics.median(starts['linux']):.2f} | |")
    finally:
        proxy.kill()
        proxy.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--scan-memory")
    parser.add_argument("--window-scan", help="the window driver, for the window table")
    parser.add_argument("--standard", help="the standard SQLite set")
    parser.add_argument("--scaled", nargs="*", default=[], help="LABEL=FILE for the scaling rows")
    parser.add_argument("--mysql", help="HOST:PORT:USER:PRISTINE_DB:RUN_DB; password in MYSQL_PWD")
    parser.add_argument("--many-libraries", nargs="*", default=[],
                        help="SQLite sets of many small libraries, for the memory rows")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", required=True)
    parser.add_argument("--proxy", help="the latency proxy")
    parser.add_argument("--latency-set", help="the SQLite twin of the latency databases")
    parser.add_argument("--latency-mysql", help="HOST:PORT:USER:PRISTINE_DB:RUN_DB for the"
                        " latency table; password in MYSQL_PWD")
    parser.add_argument("--delays", type=int, nargs="*", default=[0, 500, 1000],
                        help="microseconds each way")
    parser.add_argument("--latency-scan-set", help="the SQLite twin of the latency scan database")
    parser.add_argument("--latency-scan-mysql", help="HOST:PORT:USER:DB for the latency scan"
                        " table; password in MYSQL_PWD")
    parser.add_argument("--scan-delays", type=int, nargs="*", default=[0, 500, 5000],
                        help="microseconds each way for the scan")
    parser.add_argument("--cli", help="the command-line program, for its scan and cleanup")
    parser.add_argument("--cli-only", action="store_true")
    parser.add_argument("--latency-only", action="store_true")
    parser.add_argument("--windows-driver", help="the Windows driver, for the Windows MySQL table")
    parser.add_argument("--windows-runner", nargs="*", default=[],
                        help="what runs a Windows program (wine's runner)")
    parser.add_argument("--windows-delay", type=int, default=500,
                        help="the proxy's delay each way for the Windows MySQL table, in µs")
    parser.add_argument("--windows-mysql-only", action="store_true")
    parser.add_argument("--window-only", action="store_true")
    parser.add_argument("--list-set", help="an SQLite set whose cleanup gives the listed sets")
    parser.add_argument("--list-sets", type=int, default=200)
    parser.add_argument("--restore-only", action="store_true")
    parser.add_argument("--sized", nargs="*", default=[],
                        help="LABEL=FILE: SQLite sets for the cleanup and restore at each size")
    parser.add_argument("--sized-only", action="store_true")
    options = parser.parse_args()

    work = options.work
    os.makedirs(work, exist_ok=True)
    if options.sized_only:
        sized_table(options, work)
        return
    if options.restore_only:
        if not options.standard:
            parser.error("--restore-only needs --standard")
        restore_tables(options, work)
        return
    if options.windows_mysql_only:
        windows_mysql_table(options, work)
        return
    if options.latency_only:
        latency_tables(options, work)
        return
    if options.window_only:
        if not options.standard or not options.window_scan:
            parser.error("--window-only needs --standard and --window-scan")
        print(comparison_heading(options.runs))
        window_table(options)
        return
    if not options.standard or not (options.scan_memory or options.cli_only):
        parser.error("--standard and --scan-memory are needed but for --latency-only")
    ids = sqlite_library_ids(options.standard)
    sq = lambda name: f'"{name}"'
    sqlite_exists = lambda name: f"SELECT 1 FROM sqlite_master WHERE type='table' AND name='{name}'"
    scan = scan_statements(ids, sqlite_exists, sq)
    deletes = delete_statements(options.standard, ids, sq)
    scan_sql = write_script(work, "scan.sql", scan)
    scan_mmap_sql = write_script(work, "scan-mmap.sql", ["PRAGMA mmap_size=1073741824"] + scan)
    copy = os.path.join(work, "copy.db")
    backups = os.path.join(work, "backups")
    clean_sql = write_script(work, "clean.sql",
                             ["PRAGMA mmap_size=1073741824"] + scan +
                             [f".backup '{os.path.join(backups, 'shell-copy.db')}'", "BEGIN"] +
                             deletes + ["COMMIT"])

    def fresh_copy():
        shutil.rmtree(backups, ignore_errors=True)
        os.makedirs(backups)
        shutil.copyfile(options.standard, copy)

    # The command-line program's scan writes its whole JSON document to a file, the shell its
    # rows; the cleanup is the driver's, through the program's options.
    cli_pairs = [
        Pair("CLI scan --json to a file vs sqlite3 shell, our engine settings (target 1.10)",
             ([options.cli, "scan", "--sqlite", options.standard, "--json"], None, None,
              os.path.join(work, "scan.json")),
             (["sqlite3", "-readonly", options.standard], scan_mmap_sql, None,
              os.path.join(work, "scan-shell.txt"))),
        Pair("CLI clean --yes vs sqlite3 shell (.backup, DELETEs, one transaction) (target 1.25)",
             ([options.cli, "clean", "--sqlite", copy, "--yes", "--backup-folder", backups],
              None, None),
             (["sqlite3", copy], clean_sql, None), prepare=fresh_copy),
    ] if options.cli else []
    if options.cli_only:
        print(comparison_heading(options.runs))
        for pair in cli_pairs:
            print_pair(pair, options.runs)
        return

    pairs = [
        Pair("SQLite scan vs sqlite3 shell, default settings",
             ([options.driver, "scan", options.standard], None, None),
             (["sqlite3", "-readonly", options.standard], scan_sql, None)),
        Pair("SQLite scan vs sqlite3 shell, our engine settings",
             ([options.driver, "scan", options.standard], None, None),
             (["sqlite3", "-readonly", options.standard], scan_mmap_sql, None)),
        Pair("SQLite cleanup vs sqlite3 shell (.backup, DELETEs, one transaction)",
             ([options.driver, "clean", copy, backups], None, None),
             (["sqlite3", copy], clean_sql, None), prepare=fresh_copy),
    ]

    if options.mysql:
        host, port, user, pristine, run_db = options.mysql.split(":")
        client = ["mariadb", "--no-defaults", "-h", host, "-P", port, "-u", user]
        my_exists = lambda name: ("SELECT 1 FROM information_schema.tables WHERE table_schema="
                                  f"'{run_db}' AND table_name='{name}'")
        bq = lambda name: f"`{name}`"
        my_scan = write_script(work, "mysql-scan.sql", scan_statements(ids, my_exists, bq))
        my_clean, restore, _ = mysql_cleanup_scripts(work, "mysql", options.standard, run_db,
                                                     pristine)

        def restore_rows():
            shutil.rmtree(backups, ignore_errors=True)
            os.makedirs(backups)
            run(client + [run_db], restore)

        driver_args = [host, port, run_db, user]
        pairs += [
            Pair("MariaDB scan vs mariadb client",
                 ([options.driver, "scan-mysql"] + driver_args, None, None),
                 (client + [run_db], my_scan, None)),
            Pair("MariaDB cleanup vs mariadb client (DELETEs, one transaction)",
                 ([options.driver, "clean-mysql"] + driver_args + [backups], None, None),
                 (client + [run_db], my_clean, None), prepare=restore_rows),
        ]

    print(comparison_heading(options.runs))
    for pair in pairs + cli_pairs:
        print_pair(pair, options.runs)
    if options.window_scan:
        window_table(options)

    print()
    memory = subprocess.run([options.scan_memory, options.standard], check=True,
                            capture_output=True, text=True).stdout.split()
    figures = dict(item.split("=") for item in memory)
    payload = int(figures["payload_bytes"])
    heap = int(figures["peak_heap_bytes"]) + int(figures["engine_peak_heap_bytes"])
    _, rss = run([options.driver, "scan", options.standard])
    print("| scan memory | bytes |")
    print("|---|---:|")
    print(f"| orphaned entries' text and ids ({figures['orphans']} entries) | {payload:,} |")
    print(f"| peak heap, program and engine | {heap:,} ({heap / payload:.2f}x) |")
    print(f"| peak resident set of the whole process | {rss * 1024:,} |")

    print()
    print("| scan scaling | tracks | entries | ours (s) | ours, µs per entry |"
          " sqlite3 shell, our settings (s) | shell, µs per entry |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for item in options.scaled:
        label, path = item.split("=", 1)
        library_ids = sqlite_library_ids(path)
        db = sqlite3.connect(read_only_uri(path), uri=True)
        tracks = db.execute("SELECT COUNT(*) FROM tracks2").fetchone()[0]
        entries = sum(db.execute(f'SELECT COUNT(*) FROM "library_{i}"').fetchone()[0]
                      for i in library_ids)
        db.close()
        shell_sql = write_script(work, f"scan-{label}.sql", ["PRAGMA mmap_size=1073741824"] +
                                 scan_statements(library_ids, sqlite_exists, sq))
        ours = statistics.median(run([options.driver, "scan", path])[0]
                                 for _ in range(options.runs))
        shell = statistics.median(run(["sqlite3", "-readonly", path], shell_sql)[0]
                                  for _ in range(options.runs))
        print(f"| {label} | {tracks:,} | {entries:,} | {ours:.2f} | {ours / entries * 1e6:.3f} |"
              f" {shell:.2f} | {shell / entries * 1e6:.3f} |", flush=True)

    if options.many_libraries:
        many_libraries(options, sqlite_exists, sq)
    if options.sized:
        sized_table(options, work)
    restore_tables(options, work)
    latency_tables(options, work)


def latency_tables(options, work):
    if options.latency_mysql:
        latency_table(options, work)
    if options.latency_scan_mysql:
        latency_scan_table(options, work)


def print_pair(pair, runs):
    ours, baseline, ratio, low, high = measure(pair, runs)
    print(f"| {pair.name} | {ours:.2f} | {baseline:.2f} | {ratio:.2f} ({low:.2f}–{high:.2f}) |",
          flush=True)


def comparison_heading(runs):
    return (f"| comparison | ours (s) | baseline (s) | ratio, median of {runs} pairs (min–max) |\n"
            "|---|---:|---:|---:|")


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return {key: int(fields[key].split()[0]) * 1024 for key in ("VmRSS", "VmHWM")}


def window_table(options):
    """The real window scanning the standard set again and again, each scan paired with the
    headless driver's: the resident size of the window's process and the time until the tree
    shows the rows."""
    scans = max(options.runs, 5)
    window = subprocess.Popen([options.window_scan, options.standard], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    try:
        if window.stdout.readline().strip() != "ready":
            sys.exit("window-scan did not start")
        memory = [resident_bytes(window.pid)]
        ours, driver, ratios = [], [], []
        for _ in range(scans):
            driver.append(run([options.driver, "scan", options.standard])[0])
            window.stdin.write("scan\n")
            window.stdin.flush()
            answer = dict(item.split("=") for item in window.stdout.readline().split())
            if "seconds" not in answer:
                sys.exit("window-scan failed")
            ours.append(float(answer["seconds"]))
            ratios.append(ours[-1] / driver[-1])
            memory.append(resident_bytes(window.pid) | {"heap": int(answer["heap_in_use"])})
        window.stdin.close()
        window.wait()
    finally:
        if window.poll() is None:
            window.kill()
            window.wait()
    print(f"| scan until the tree shows vs cleaner-driver scan ({scans} pairs) |"
          f" {statistics.median(ours):.2f} | {statistics.median(driver):.2f} |"
          f" {statistics.median(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f}) |", flush=True)
    print()
    mib = lambda value: f"{value / 2**20:.1f}"
    idle = memory[0]["VmRSS"]
    print("| window process (MiB) | resident | above idle | peak resident so far | heap in use |")
    print("|---|---:|---:|---:|---:|")
    for label, figures in [("idle", memory[0])] + [
            (f"after scan {n}", memory[n]) for n in range(1, scans + 1)]:
        heap = mib(figures["heap"]) if "heap" in figures else ""
        print(f"| {label} | {mib(figures['VmRSS'])} | {mib(figures['VmRSS'] - idle)} |"
              f" {mib(figures['VmHWM'])} | {heap} |", flush=True)
    print()


def many_libraries(options, exists, quote):
    """The engine's peak heap in scan and cleanup as libraries grow, next to the shell's."""
    work = options.work
    print()
    print("| many libraries: engine's peak heap (MiB) | libraries | entries | scan, ours |"
          " scan, sqlite3 shell | cleanup, ours | cleanup, sqlite3 shell |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    copy = os.path.join(work, "many-copy.db")
    backups = os.path.join(work, "many-backups")

    def fresh_copy():
        shutil.rmtree(backups, ignore_errors=True)
        os.makedirs(backups)
        shutil.copyfile(path, copy)

    def ours(arguments):
        output = subprocess.run([options.scan_memory] + arguments, check=True,
                                capture_output=True, text=True).stdout.split()
        return int(dict(item.split("=") for item in output)["engine_peak_heap_bytes"])

    def shell(arguments, script):
        # ".stats" reports the engine's high-water mark since the start of the process.
        with open(script, "rb") as source:
            output = subprocess.run(["sqlite3"] + arguments, stdin=source, check=True,
                                    capture_output=True, text=True).stdout
        line = [line for line in output.splitlines() if line.startswith("Memory Used:")][-1]
        return int(line.split("(max ")[1].split(")")[0])

    for path in options.many_libraries:
        ids = sqlite_library_ids(path)
        db = sqlite3.connect(read_only_uri(path), uri=True)
        entries = sum(db.execute(f'SELECT COUNT(*) FROM "library_{i}"').fetchone()[0] for i in ids)
        db.close()
        # The same settings and statements as the program; the figures are taken at the end.
        scan = ["PRAGMA mmap_size=1073741824"] + scan_statements(ids, exists, quote)
        stats = [".stats on", "SELECT 1"]
        scan_sql = write_script(work, "many-scan.sql", scan + stats)
        clean_sql = write_script(work, "many-clean.sql", scan + [
            f".backup '{os.path.join(backups, 'shell-copy.db')}'", "BEGIN"] +
            delete_statements(path, ids, quote) + ["COMMIT"] + stats)
        figures = [ours([path]), shell(["-readonly", path], scan_sql)]
        fresh_copy()
        figures.append(ours([copy, backups]))
        fresh_copy()
        figures.append(shell([copy], clean_sql))
        print(f"| {os.path.basename(path)} | {len(ids):,} | {entries:,} | " +
              " | ".join(f"{value / 2**20:.1f}" for value in figures) + " |", flush=True)


if __name__ == "__main__":
    main()
