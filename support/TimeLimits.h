#pragma once

// Time limits of one request, in milliseconds. The defaults are the plain clients' own: long
// enough for a slow service, short enough that a dead server cannot hang the program for good.
struct HttpTimeouts {
    long connectMs = 10000; // TCP connect, TLS handshake included
    long readMs = 30000;    // the longest wait for data
    long totalMs = 30000;   // the whole transfer: a server that drips data is not waited for
};

// Every time limit and delay of the program. The defaults are the production values, written
// here and nowhere else: the settings of the HTTP client, of the router's client and of the
// router's names take theirs from a TimeLimits{}. Tests shorten them.
struct TimeLimits {
    HttpTimeouts http;        // the plain requests (router pages, plain address lookup)
    long tlsConnectMs = 3000; // the HTTPS client: connect and TLS handshake
    long tlsReadMs = 3000;    // the HTTPS client: the longest wait for data
    // The call monitor's connection: a new attempt after any loss, first after reconnectFirstMs,
    // then doubling up to reconnectMaxMs; an attempt that gets no answer is given up after
    // callMonitorConnectMs. Keep-alive: the first probe after keepAliveIdleS without traffic,
    // then one every keepAliveIntervalS; the connection counts as lost after keepAliveProbes
    // unanswered ones.
    int reconnectFirstMs = 5000;
    int reconnectMaxMs = 60000;
    int callMonitorConnectMs = 15000;
    int keepAliveIdleS = 60;
    int keepAliveIntervalS = 10;
    int keepAliveProbes = 6;
    int siblingReplyWaitMs = 3000; // how long a ringing call waits for Tamsilo.exe's reply
    int processWaitMs = 30000;     // the traffic script at start-up; then it is ended
    int memoryReleaseMs = 60000;   // after the call monitor's last line: HTTP and TLS code given up
    // The router's phone books and call list, read on a worker thread.
    long routerConnectMs = 10000;          // TCP connect
    long routerReadMs = 30000;             // the longest wait for data
    long routerTotalMs = 300000;           // one request as a whole (a large phone book)
    int routerRefreshMs = 6 * 3600 * 1000; // the phone books are read again
    int routerRunningMs = 5 * 60 * 1000;   // how often "still running" is recorded
};
