// Waits of the tests that fetch in the background: for the main thread's
// posted calls and for nginx's log lines. Each gives up after a minute, long
// enough for a loaded machine.
#pragma once

class NginxServer;

// Runs the main thread's posted calls until count of them have run, or a
// minute has gone.
void runPostedCalls(int count);

// The requests in nginx's access log, once it holds at least atLeast of them
// (nginx writes a line after its answer has gone), or after a minute.
int loggedRequests(const NginxServer& nginx, int atLeast);
