#!/usr/bin/env python3
"""Figures of kelvaned's admin service in a simulated host reaching the storage system sys1
(a measurement, not a test): web-services listings per second (answered by the master, no
job), phone-home sends to sys1 per second (each a synchronous job with its child daemon), and
the ratio of their times (daemon_bench ... admin sys1).

    admin_figures.py [--seconds S]
        (SIMHOST, KV_BUILD_DIR, STORAGE_SIM and PWSET_HELPER as for the end-to-end tests;
         needs root)
"""
import argparse
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import admin_service_test as scenario  # noqa: E402  (its host: sys1, the daemon password)
import kvhost  # noqa: E402

BENCH = "/usr/local/bin/daemon_bench"


class Figures(scenario.AdminService):
    PREFIX = "admin-figures-"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    build = os.environ.get("KV_BUILD_DIR", "")
    if os.getuid() != 0 or not (build and scenario.STORAGE_SIM and scenario.PWSET_HELPER):
        print("needs root, KV_BUILD_DIR, SIMHOST, STORAGE_SIM and PWSET_HELPER")
        return 77
    Figures.setUpClass()
    try:
        shutil.copy(os.path.join(build, "bench", "daemon", "daemon_bench"),
                    os.path.join(Figures.sim, "root", BENCH.lstrip("/")))
        r = kvhost.run(Figures.SIMHOST, "enter", Figures.sim, "--", BENCH, str(args.seconds),
                       "admin", "sys1", timeout=600)
        print(r.stdout + r.stderr, end="")
        return r.returncode
    finally:
        Figures.tearDownClass()


if __name__ == "__main__":
    sys.exit(main())
