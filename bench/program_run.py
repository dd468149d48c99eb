"""What bench/startup and bench/supervision-cost share: the program run as scripts/run runs it,
with settings, data and documents of its own in a temporary folder, the demonstration
project, its updates on, and optionally the simulated demonstration installation on a
pseudo-terminal, paced at 38400 baud as a real link is, listed as an interface port."""
import os
import shutil
import subprocess
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(SOURCE, "build")


def display_kind(env):
    """'Xvfb/X server' when the runs open a real display, else 'offscreen'."""
    return "X server (" + env["DISPLAY"] + ")" if env.get("QT_QPA_PLATFORM") != "offscreen" else "offscreen"


class ProgramRun:
    """A temporary home for runs of build/OvraCfg; use as a context manager."""

    def __init__(self, with_simulator=False):
        self.with_simulator = with_simulator
        self.simulator = None

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="ovra-bench-run-")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.env = dict(os.environ)
        self.env.update({
            "XDG_CONFIG_HOME": os.path.join(self.dir, "config"),
            "XDG_DATA_HOME": os.path.join(self.dir, "data"),
            "XDG_DOCUMENTS_DIR": os.path.join(self.dir, "documents"),
            "XDG_RUNTIME_DIR": runtime,
        })
        if not self.env.get("DISPLAY"):
            self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.project = os.path.join(self.dir, "demo-project.xml")
        shutil.copy(os.path.join(SOURCE, "tools/fieldsim/demo-project.xml"), self.project)
        port = ""
        if self.with_simulator:
            port = self._start_simulator()
            self.env["OVRA_EXTRA_COM_PORTS"] = port + "=Ovra Interface"
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "Ovra", "Configurator.json")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as out:
            out.write('{"ComPort": "%s"}\n' % port)
        return self

    def _start_simulator(self):
        port_file = os.path.join(self.dir, "fieldsim.port")
        with open(port_file, "w") as out:
            self.simulator = subprocess.Popen(
                [os.path.join(BUILD, "tools/fieldsim/fieldsim"),
                 "--installation", os.path.join(SOURCE, "tools/fieldsim/demo-installation.txt"),
                 "--catalogue", os.path.join(SOURCE, "resources/ModuleModels.txt"), "--pace", "38400"],
                stdout=out)
        for _ in range(100):
            with open(port_file) as f:
                port = f.readline().strip()
            if port:
                return port
            time.sleep(0.05)
        raise RuntimeError("the simulated installation gave no port")

    def program_args(self, *extra):
        """The program as scripts/run starts it, without the splash screen, whose time on the
        screen is fixed and is not the program's work."""
        return [os.path.join(BUILD, "OvraCfg"), "-nosplash", "-xml", self.project, *extra]

    def __exit__(self, *exc):
        if self.simulator:
            self.simulator.terminate()
            self.simulator.wait()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
