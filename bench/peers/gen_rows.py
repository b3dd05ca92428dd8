#!/usr/bin/env python3
"""Rows for the list benchmark, the same for every peer: a seeded generator
writing CSV (UTF-8, header row), JSON (an array of objects; the amount a
number, the date a string) or SQL (a table `bench_rows` and its INSERTs).

    gen_rows.py ROWS csv|json|sql [--seed N] > FILE
"""
import argparse
import datetime
import json
import random
import sys

FIRST = ["Jan", "Petr", "Eva", "Jana", "Tomáš", "Lucie", "Martin", "Věra", "Jiří", "Zdeňka"]
LAST = ["Novák", "Svoboda", "Dvořák", "Černá", "Procházka", "Kučera", "Veselý", "Horáková",
        "Němec", "Marek", "Pokorný", "Růžičková"]
CITIES = ["Brno", "Praha", "Ostrava", "Plzeň", "Liberec", "Olomouc", "Ústí nad Labem",
          "České Budějovice", "Hradec Králové", "Pardubice", "Zlín", "Jihlava"]


def rows(count, seed):
    rnd = random.Random(seed)
    start = datetime.date(2020, 1, 1)
    for i in range(1, count + 1):
        name = f"{rnd.choice(LAST)} {rnd.choice(FIRST)}"
        city = rnd.choice(CITIES)
        date = start + datetime.timedelta(days=rnd.randrange(2000))
        amount = f"{rnd.randrange(100, 10_000_000) / 100:.2f}"
        yield i, name, city, date.isoformat(), amount


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("rows", type=int)
    ap.add_argument("format", choices=["csv", "json", "sql"])
    ap.add_argument("--seed", type=int, default=17)
    a = ap.parse_args()
    out = sys.stdout
    if a.format == "csv":
        out.write("id,name,city,date,amount\n")
        for r in rows(a.rows, a.seed):
            out.write(",".join(str(v) for v in r) + "\n")
        return
    if a.format == "json":
        out.write("[\n")
        for r in rows(a.rows, a.seed):
            obj = {"id": r[0], "name": r[1], "city": r[2], "date": r[3]}
            text = json.dumps(obj, ensure_ascii=False)[:-1] + f', "amount": {r[4]}}}'
            out.write(("" if r[0] == 1 else ",\n") + text)
        out.write("\n]\n")
        return
    out.write("DROP TABLE IF EXISTS bench_rows;\n"
              "CREATE TABLE bench_rows (id INT PRIMARY KEY, name VARCHAR(60), "
              "city VARCHAR(40), date DATE, amount DECIMAL(12,2)) DEFAULT CHARSET=utf8mb4;\n")
    batch = []
    for r in rows(a.rows, a.seed):
        batch.append(f"({r[0]},'{r[1]}','{r[2]}','{r[3]}',{r[4]})")
        if len(batch) == 1000:
            out.write("INSERT INTO bench_rows VALUES " + ",".join(batch) + ";\n")
            batch = []
    if batch:
        out.write("INSERT INTO bench_rows VALUES " + ",".join(batch) + ";\n")


if __name__ == "__main__":
    main()
