#!/usr/bin/python3
"""A controllable AMQP 1.0 peer for the transport's integration tests.

It listens on 127.0.0.1 (port 0), prints one JSON line per event on standard output (the first
is {"event": "listening", "port": N}) and takes commands, one per line, on standard input:

  mode accept|reject|release|modify|ignore|drop   outcome of every later message
  links accept|refuse|end-session                 answer to every later link attach
  drop                                            drop every connection now (no AMQP close)
  quit                                            stop (so does the end of standard input)

Options: --sasl none|anonymous|plain, --tls CERT KEY. With "plain" the peer answers the SASL
layer itself (the AMQP library offers no PLAIN on a listening socket without a SASL server
set-up), reports the credentials and hands the connection on to its AMQP listener.
"""

import argparse
import json
import socket
import struct
import sys
import threading

from proton import Condition, Data, Delivery, SSLDomain, Transport, symbol
from proton.handlers import MessagingHandler
from proton.reactor import ApplicationEvent, Container, EventInjector

SASL_HEADER = b"AMQP\x03\x01\x00\x00"


def emit(**event):
    sys.stdout.write(json.dumps(event, default=str) + "\n")
    sys.stdout.flush()


def terminus_capabilities(terminus):
    data = terminus.capabilities
    data.rewind()
    caps = []
    if data.next() is None:
        return caps
    value = data.get_object()
    if isinstance(value, (list, tuple)):
        caps.extend(str(v) for v in value)
    elif hasattr(value, "elements"):  # an AMQP array
        caps.extend(str(v) for v in value.elements)
    else:
        caps.append(str(value))
    return caps


def trace_attach(transport, text):
    if "<- @attach" in text:
        emit(event="attach_frame", text=text)


def type_name(value):
    return type(value).__name__


class Peer(MessagingHandler):
    def __init__(self, args):
        super().__init__(prefetch=1000, auto_accept=False, auto_settle=False)
        self.args = args
        self.mode = "accept"
        self.links = "accept"
        self.connections = []
        self.refused = set()
        self.injector = EventInjector()

    def on_start(self, event):
        self.container = event.container
        event.container.selectable(self.injector)
        ssl = None
        if self.args.tls:
            ssl = SSLDomain(SSLDomain.MODE_SERVER)
            ssl.set_credentials(self.args.tls[0], self.args.tls[1], None)
        acceptor = event.container.listen("127.0.0.1:0", ssl_domain=ssl)
        port = acceptor._selectable._delegate.getsockname()[1]
        if self.args.sasl == "plain":
            port = start_plain_front(port)
        emit(event="listening", port=port)

    def on_connection_bound(self, event):
        # The library drops a source without address when decoding an attach, so incoming
        # attach frames are reported as text too.
        event.transport.trace(Transport.TRACE_FRM)
        event.transport.tracer = trace_attach
        if self.args.sasl == "anonymous":
            event.transport.sasl().allowed_mechs("ANONYMOUS")

    def on_connection_opened(self, event):
        conn = event.connection
        self.connections.append(conn)
        sasl = event.transport.sasl() if self.args.sasl == "anonymous" else None
        emit(event="connection", container_id=conn.remote_container,
             hostname=conn.remote_hostname, sasl_mech=sasl.mech if sasl else None,
             tls=bool(self.args.tls))

    def on_link_opening(self, event):
        link = event.link
        if self.links == "end-session":
            # Some brokers refuse an attach by ending the whole session.
            link.session.condition = Condition("amqp:unauthorized-access", "session refused")
            link.session.close()
            emit(event="refused", name=link.name)
            return
        if self.links == "refuse":
            # Attach without a target, then detach with the reason (on_link_local_open): how
            # brokers refuse.
            link.source.copy(link.remote_source)
            self.refused.add(link.name)
            return
        link.source.copy(link.remote_source)
        link.target.copy(link.remote_target)
        emit(event="attach", name=link.name, target=link.remote_target.address,
             capabilities=terminus_capabilities(link.remote_target),
             target_durability=link.remote_target.durability)

    def on_link_local_open(self, event):
        link = event.link
        if link.name in self.refused:
            self.refused.discard(link.name)
            link.condition = Condition("amqp:not-found", "no such address")
            link.close()
            emit(event="refused", name=link.name)

    def on_link_closing(self, event):
        emit(event="detach", name=event.link.name)

    def on_message(self, event):
        msg, delivery = event.message, event.delivery
        annotations = {str(k): v for k, v in (msg.annotations or {}).items()}
        body = msg.body
        emit(event="message", link=event.link.name, subject=msg.subject,
             correlation_id=msg.correlation_id, annotations=annotations,
             body_type=type_name(body), mode=self.mode)
        if self.mode == "accept":
            delivery.update(Delivery.ACCEPTED)
        elif self.mode == "reject":
            delivery.local.condition = Condition("amqp:precondition-failed", "test rejection")
            delivery.update(Delivery.REJECTED)
        elif self.mode == "release":
            delivery.update(Delivery.RELEASED)
        elif self.mode == "modify":
            delivery.update(Delivery.MODIFIED)
        elif self.mode == "drop":
            self.drop(event.connection)
            return
        if self.mode != "ignore":
            delivery.settle()

    def drop(self, conn):
        transport = conn.transport
        if transport is not None:
            transport.close_tail()
            transport.close_head()

    def on_command(self, event):
        words = event.subject.split()
        if not words:
            return
        if words[0] == "mode":
            self.mode = words[1]
        elif words[0] == "links":
            self.links = words[1]
        elif words[0] == "drop":
            for conn in self.connections:
                self.drop(conn)
            self.connections = []
        elif words[0] == "quit":
            self.injector.close()
            self.container.stop()
            return
        emit(event="done", command=event.subject)

    def on_transport_error(self, event):
        emit(event="transport_error", error=str(event.transport.condition))

    def on_connection_closing(self, event):
        emit(event="closed")


def read_frame(sock):
    head = recv_exact(sock, 8)
    size, doff = struct.unpack(">IB", head[:5])
    rest = recv_exact(sock, size - 8)
    return rest[doff * 4 - 8:]


def recv_exact(sock, n):
    buf = b""
    while len(buf) < n:
        chunk = sock.recv(n - len(buf))
        if not chunk:
            raise EOFError("peer went away")
        buf += chunk
    return buf


def sasl_frame(descriptor, fill):
    data = Data()
    data.put_described()
    data.enter()
    data.put_ulong(descriptor)
    data.put_list()
    data.enter()
    fill(data)
    data.exit()
    data.exit()
    body = data.encode()
    return struct.pack(">IBBH", 8 + len(body), 2, 1, 0) + body


def mechanisms(data):
    data.put_array(False, Data.SYMBOL)
    data.enter()
    data.put_symbol(symbol("PLAIN"))
    data.exit()


def handle_plain(client, backend_port):
    try:
        if recv_exact(client, 8) != SASL_HEADER:
            emit(event="sasl", error="no SASL header")
            return
        client.sendall(SASL_HEADER + sasl_frame(0x40, mechanisms))
        data = Data()
        data.decode(read_frame(client))
        init = data.get_object().value
        mech, response = str(init[0]), bytes(init[1] or b"")
        parts = response.split(b"\x00")
        user = parts[1].decode() if len(parts) > 2 else ""
        password = parts[2].decode() if len(parts) > 2 else ""
        emit(event="sasl", mech=mech, user=user, password=password)
        client.sendall(sasl_frame(0x44, lambda d: d.put_ubyte(0)))
        backend = socket.create_connection(("127.0.0.1", backend_port))
    except (OSError, EOFError) as err:
        emit(event="sasl", error=str(err))
        client.close()
        return
    pipe_both(client, backend)


def pipe_both(a, b):
    def pump(src, dst):
        try:
            while True:
                chunk = src.recv(65536)
                if not chunk:
                    break
                dst.sendall(chunk)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
    threading.Thread(target=pump, args=(a, b), daemon=True).start()
    threading.Thread(target=pump, args=(b, a), daemon=True).start()


def start_plain_front(backend_port):
    front = socket.socket()
    front.bind(("127.0.0.1", 0))
    front.listen(16)

    def accept_loop():
        while True:
            client, _ = front.accept()
            threading.Thread(target=handle_plain, args=(client, backend_port), daemon=True).start()
    threading.Thread(target=accept_loop, daemon=True).start()
    return front.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sasl", choices=["none", "anonymous", "plain"], default="none")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    peer = Peer(args)
    container = Container(peer)

    def read_commands():
        for line in sys.stdin:
            peer.injector.trigger(ApplicationEvent("command", subject=line.strip()))
        peer.injector.trigger(ApplicationEvent("command", subject="quit"))
    threading.Thread(target=read_commands, daemon=True).start()
    container.run()


if __name__ == "__main__":
    main()
