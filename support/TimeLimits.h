// SPDX-FileCopyrightText: 2026-2027 Lumora maintainers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace support {

// Time limits of one request, in milliseconds. The defaults are the plain clients' own: long
// enough for a slow service, short enough that a dead server cannot hang the program for good.
struct THttpTimeouts {
    long connect_ms = 10000; // TCP connect, TLS handshake included
    long read_ms = 30000;    // the longest wait for data
    long total_ms = 30000;   // the whole transfer: a server that drips data is not waited for
};

// Every time limit and delay of the program. The defaults are the production values, written
// here and nowhere else: the settings of the HTTP client, of the router's client and of the
// router's names take theirs from a TTimeLimits{}. Tests shorten them.
struct TTimeLimits {
    THttpTimeouts http;         // the plain requests (router pages, plain address lookup)
    long tls_connect_ms = 3000; // the HTTPS client: connect and TLS handshake
    long tls_read_ms = 3000;    // the HTTPS client: the longest wait for data
    // The call monitor's connection: a new attempt after any loss, first after reconnect_first_ms,
    // then doubling up to reconnect_max_ms; an attempt that gets no answer is given up after
    // call_monitor_connect_ms. Keep-alive: the first probe after keep_alive_idle_s without traffic,
    // then one every keep_alive_interval_s; the connection counts as lost after keep_alive_probes
    // unanswered ones.
    int reconnect_first_ms = 5000;
    int reconnect_max_ms = 60000;
    int call_monitor_connect_ms = 15000;
    int keep_alive_idle_s = 60;
    int keep_alive_interval_s = 10;
    int keep_alive_probes = 6;
    // A break of the call monitor that is over within outage_notice_ms is not announced; after an
    // announced outage, none other is for outage_quiet_ms, and the breaks not announced meanwhile
    // are counted in one event-log entry at its end.
    int outage_notice_ms = 60000;
    int outage_quiet_ms = 15 * 60 * 1000;
    // After a reconnection the router's call list is read again this much later, for a call that
    // was still ringing when the connection came back; and this long after a call ends whose
    // ringing the program did not see.
    int catch_up_recheck_ms = 30000;
    int unknown_call_check_ms = 3000;
    int sibling_reply_wait_ms = 3000; // how long a ringing call waits for Tamsilo.exe's reply
    int process_wait_ms = 30000;      // the traffic script at start-up; then it is ended
    int memory_release_ms = 60000; // after the call monitor's last line: HTTP and TLS code given up
    // The router's phone books and call list, read on a worker thread.
    long router_connect_ms = 10000;          // TCP connect
    long router_read_ms = 30000;             // the longest wait for data
    long router_total_ms = 300000;           // one request as a whole (a large phone book)
    int router_refresh_ms = 6 * 3600 * 1000; // the phone books are read again
    int router_running_ms = 5 * 60 * 1000;   // how often "still running" is recorded
    int router_state_save_ms = 5000;         // the record of reported calls, at most this often
    int media_call_ms = 5000; // one D-Bus call to a media player (pausing while the phone rings)
    // The desktop's keyring: whether the session bus has one is the bus's answer, at once; the
    // keyring's own answer may wait for a person who unlocks it at its prompt.
    int keyring_check_ms = 2000;
    int keyring_ms = 30000;
    // The connection check: each of its name lookups, connections and requests waits at most
    // this long, a router on the home network answers far sooner, a web service in time.
    int check_ms = 5000;
};

} // namespace support
