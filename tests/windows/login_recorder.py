#!/usr/bin/env python3
"""Sits between the launcher and the reference service on 127.0.0.1 and records every request
body the launcher sends (one JSON line per request), so a test can read what the launcher
reported at login. Answers are passed back unchanged.

    login_recorder.py LISTEN_PORT SERVICE_PORT RECORD_FILE
"""
import http.client
import http.server
import json
import sys

listen_port, service_port, record = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length)
        with open(record, "a", encoding="utf-8") as out:
            out.write(json.dumps({"path": self.path, "body": body.decode("utf-8", "replace")}) + "\n")
        upstream = http.client.HTTPConnection("127.0.0.1", service_port, timeout=30)
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        upstream.request("POST", self.path, body=body, headers=headers)
        answer = upstream.getresponse()
        data = answer.read()
        self.send_response(answer.status)
        for key, value in answer.getheaders():
            if key.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(key, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        upstream.close()

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(("127.0.0.1", listen_port), Handler).serve_forever()
