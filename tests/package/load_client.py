#!/usr/bin/python3
"""Keep-alive clients that post one document over and over, for the package's tests.

Usage: load_client.py PORT PATH DOCUMENT CLIENTS FIRST_SEQUENCE SECONDS

Each of CLIENTS threads keeps one connection to 127.0.0.1:PORT and posts DOCUMENT (a JSON file
with a "header") to PATH, each time with a header "sequenceNumber" of its own, counted up from
FIRST_SEQUENCE + client * 1,000,000. It opens a new connection when the server closes one, and
a refused connection is retried after 10 ms. The clients stop at the end of standard input, or
after SECONDS at the latest, finish the request they are in and print one JSON object:

  refused      connections refused
  connect_failed  connections that failed otherwise (timed out, reset)
  unanswered   requests sent whose connection was closed or reset before an answer
  send_failed  requests whose sending failed (the connection was already gone)
  timeouts     requests not answered within the timeout
  statuses     answers by status code
  ok           the sequence numbers answered 200
  connections  connections opened
"""

import collections
import http.client
import json
import sys
import threading

TIMEOUT = 30  # seconds for one request: above the service's 5 s send timeout and a restart
RETRY = 0.01  # seconds before a refused connection is tried again
PER_CLIENT = 1_000_000


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = collections.Counter()
        self.statuses = collections.Counter()
        self.ok = []

    def add(self, name):
        with self.lock:
            self.counts[name] += 1

    def answer(self, status, sequence):
        with self.lock:
            self.statuses[status] += 1
            if status == 200:
                self.ok.append(sequence)

    def result(self):
        with self.lock:
            names = ("refused", "connect_failed", "unanswered", "send_failed", "timeouts",
                     "connections")
            result = {name: self.counts[name] for name in names}
            result["statuses"] = {str(k): v for k, v in sorted(self.statuses.items())}
            result["ok"] = sorted(self.ok)
            return result


def client(port, path, document, first, stop, counts):
    sequence = first
    connection = None
    while not stop.is_set():
        if connection is None:
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=TIMEOUT)
            try:
                connection.connect()
            except ConnectionRefusedError:
                counts.add("refused")
                connection = None
                stop.wait(RETRY)
                continue
            except OSError:
                counts.add("connect_failed")
                connection = None
                stop.wait(RETRY)
                continue
            counts.add("connections")
        document["header"]["sequenceNumber"] = sequence
        body = json.dumps(document).encode()
        sequence += 1
        try:
            connection.request("POST", path, body, {"Content-Type": "application/json"})
        except OSError:
            counts.add("send_failed")
            connection.close()
            connection = None
            continue
        try:
            response = connection.getresponse()
            response.read()
        except TimeoutError:
            counts.add("timeouts")
            connection.close()
            connection = None
            continue
        except (http.client.HTTPException, OSError):
            # Closed or reset after the request went out: the request got no answer.
            counts.add("unanswered")
            connection.close()
            connection = None
            continue
        counts.answer(response.status, sequence - 1)
        if response.will_close:
            connection.close()
            connection = None
    if connection is not None:
        connection.close()


def main():
    port, path, document_file, clients, first, seconds = sys.argv[1:]
    with open(document_file) as f:
        document = json.load(f)
    stop = threading.Event()
    counts = Counts()
    threads = [threading.Thread(target=client, args=(
        int(port), path, json.loads(json.dumps(document)), int(first) + i * PER_CLIENT, stop,
        counts)) for i in range(int(clients))]
    for thread in threads:
        thread.start()
    # The end of standard input, read on a thread of its own, stops the clients.
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    stop.wait(float(seconds))
    stop.set()
    for thread in threads:
        thread.join()
    json.dump(counts.result(), sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
