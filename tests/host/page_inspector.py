"""The page in the web engine as its remote inspector sees it: what a script there answers."""
import json
import re
import socket
import urllib.request

import websocket  # Debian's python3-websocket


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def with_inspector(env):
    """The environment with the web engine's remote inspector on a free port of its own."""
    return dict(env, WEBKIT_INSPECTOR_HTTP_SERVER=f"127.0.0.1:{free_port()}")


class PageInspector:
    """The web engine's remote inspector (WEBKIT_INSPECTOR_HTTP_SERVER) on one port: each call
    connects, evaluates one expression in the page and disconnects."""

    def __init__(self, env):
        self.port = int(env["WEBKIT_INSPECTOR_HTTP_SERVER"].rsplit(":", 1)[1])

    def evaluate(self, expression):
        listing = urllib.request.urlopen(f"http://127.0.0.1:{self.port}/", timeout=5).read().decode()
        sockets = re.findall(r"/socket/\d+/\d+/WebPage", listing)
        if not sockets:
            raise OSError("no page to inspect yet")
        connection = websocket.create_connection(f"ws://127.0.0.1:{self.port}{sockets[-1]}", timeout=10)
        try:
            target = None
            while target is None:
                message = json.loads(connection.recv())
                if message.get("method") == "Target.targetCreated":
                    target = message["params"]["targetInfo"]["targetId"]
            inner = {"id": 1, "method": "Runtime.evaluate", "params": {"expression": expression, "returnByValue": True}}
            connection.send(json.dumps({"id": 1, "method": "Target.sendMessageToTarget",
                                        "params": {"targetId": target, "message": json.dumps(inner)}}))
            while True:
                message = json.loads(connection.recv())
                if message.get("method") == "Target.dispatchMessageFromTarget":
                    answer = json.loads(message["params"]["message"])
                    if answer.get("id") == 1:
                        return answer["result"]["result"].get("value")
        finally:
            connection.close()

    def answer(self, expression):
        """What the expression gives, or None while no page answers."""
        try:
            return self.evaluate(expression)
        except (OSError, ValueError, KeyError, TypeError, websocket.WebSocketException):
            return None

    def visibility(self):
        """The page's visibilityState, or None while no page answers."""
        return self.answer("document.visibilityState")
