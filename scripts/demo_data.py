"""Deterministic Sonavelt library databases of any size, for demos and benchmarks.

The same options always give the same rows, in SQLite and in MariaDB alike.
"""
import argparse
import os
import random
import sqlite3
import subprocess
import sys
import tempfile

NAMES = ["Favourites", " Road trip ", "Jazz", "Abends", "Мелодии", "Ärger\u00a0", "Live",
         "Nachtmusik", "Лебедь", "Zügig"]
FOLDERS = ["Miles Ahead", "North Coast", "Zehn Lieder", "Sofia Nights", "Björk & Co",
           "Лунна пътека", "Live 1998", "Old Demos"]


def library_name(library):
    return f"{NAMES[library % len(NAMES)]} {library}" if library >= len(NAMES) else NAMES[library]


def track_path(track):
    return f"/music/{FOLDERS[track % len(FOLDERS)]}/{track % 97:02d} Track {track}.flac"


def rows(options):
    """Yields (table, row) pairs: tracks2 first, then libraries, then each library's entries."""
    rng = random.Random(options.seed)
    for track in range(1, options.tracks + 1):
        yield "tracks2", (track, track_path(track))
    for library in range(1, options.libraries + 1):
        yield "libraries", (library, library_name(library - 1))
    for library in range(1, options.libraries + 1):
        for entry in range(1, options.entries + 1):
            roll = rng.random()
            if roll < options.orphans:
                track = options.tracks + rng.randrange(1, options.tracks + 2)
            elif roll < options.orphans + 0.01:
                track = None
            else:
                track = rng.randrange(1, options.tracks + 1)
            path = None if track is None or rng.random() < 0.01 else track_path(track)
            yield f"library_{library}", (entry, track, path)


def write_sqlite(options, target):
    folder = os.path.dirname(os.path.abspath(target))
    handle, scratch = tempfile.mkstemp(suffix=".db", dir=folder)
    os.close(handle)
    try:
        db = sqlite3.connect(scratch)
        db.execute("PRAGMA journal_mode=OFF")
        db.execute("PRAGMA synchronous=OFF")
        db.execute("CREATE TABLE tracks2 (track_id INTEGER PRIMARY KEY, fn TEXT)")
        db.execute("CREATE TABLE libraries (id INTEGER PRIMARY KEY, name TEXT)")
        for library in range(1, options.libraries + 1):
            db.execute(f"CREATE TABLE library_{library} "
                       "(id INTEGER PRIMARY KEY, track_id INTEGER, fn TEXT)")
        batch, table = [], None
        for name, row in rows(options):
            if name != table and batch:
                db.executemany(f"INSERT INTO {table} VALUES ({','.join('?' * len(batch[0]))})", batch)
                batch = []
            table = name
            batch.append(row)
        if batch:
            db.executemany(f"INSERT INTO {table} VALUES ({','.join('?' * len(batch[0]))})", batch)
        db.commit()
        db.close()
        # A link fails instead of replacing a file that appeared meanwhile.
        os.link(scratch, target)
    finally:
        os.unlink(scratch)


def tsv_value(value):
    if value is None:
        return "\\N"
    return str(value).replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")


def load_mariadb(options, client):
    """Fills the database named by --mysql-database through the mariadb client."""
    with tempfile.TemporaryDirectory() as folder:
        files = {}
        for name, row in rows(options):
            if name not in files:
                files[name] = open(os.path.join(folder, name + ".tsv"), "w", encoding="utf-8")
            files[name].write("\t".join(tsv_value(v) for v in row) + "\n")
        for handle in files.values():
            handle.close()
        statements = [
            "CREATE TABLE tracks2 (track_id BIGINT PRIMARY KEY, fn VARCHAR(1024))",
            "CREATE TABLE libraries (id BIGINT PRIMARY KEY, name VARCHAR(255))",
        ]
        statements += [f"CREATE TABLE library_{library} (id BIGINT PRIMARY KEY, track_id BIGINT,"
                       " fn VARCHAR(1024))" for library in range(1, options.libraries + 1)]
        statements += [f"LOAD DATA LOCAL INFILE '{os.path.join(folder, name)}.tsv' INTO TABLE {name}"
                       " CHARACTER SET utf8mb4" for name in files]
        subprocess.run(client + ["--local-infile=1", "--default-character-set=utf8mb4",
                                 options.mysql_database],
                       input=";\n".join(statements) + ";\n", text=True, check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tracks", type=int, default=2000)
    parser.add_argument("--libraries", type=int, default=8)
    parser.add_argument("--entries", type=int, default=150, help="entries per library")
    parser.add_argument("--orphans", type=float, default=0.1, help="share of orphaned entries")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--sqlite", help="the SQLite file to create (never replaced)")
    parser.add_argument("--mysql-database", help="an empty MariaDB database to fill")
    parser.add_argument("--mysql-client", default="mariadb",
                        help="the client command with its connection options")
    options = parser.parse_args()
    if options.sqlite:
        write_sqlite(options, options.sqlite)
    if options.mysql_database:
        load_mariadb(options, options.mysql_client.split())
    if not options.sqlite and not options.mysql_database:
        parser.error("give --sqlite FILE, --mysql-database NAME or both")


if __name__ == "__main__":
    sys.exit(main())
