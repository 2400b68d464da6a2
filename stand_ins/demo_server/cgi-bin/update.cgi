#!/usr/bin/env python3
"""The server's application (app/server.py) run as a CGI script, one process
a request, by the standard library's CGI handler: the way the server ran
before it had long-lived workers. Only the benchmark's comparison starts it
so. dlcnt/dlcnt.cgi is a link to this file; the script's name chooses."""
import os
import sys
import wsgiref.handlers

sys.path.insert(0, os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "app"))
import server  # noqa: E402

if __name__ == "__main__":
    wsgiref.handlers.CGIHandler().run(server.Application(live=False))
