#!/usr/bin/env python3
"""The serial library against Linux's ftdi_sio driver on an emulated FT232.

Boots a guest once with the emulator's USB serial adapter (an FT232B) on
an xHCI controller, runs the whole case table in it, unplugs the adapter
while the guest writes to it and plugs it in again, through the
emulator's monitor. Checks each case against the emulator's trace of the
requests the chip was sent: the rate it was given, its line properties,
DTR and RTS, and its flow control, as the FT232's definitions say they
must be; and the bytes at the adapter's far end. Then ComRead: bytes the
far end sends back through the chip when asked, at several framings and
with XON/XOFF on and off (read_cases.py; the emulated chip cannot send a
byte with a parity error), and the adapter unplugged during a blocked
read. Fails, never skips, when qemu or the kernel cannot be had."""

import sys
import time

from adapter_table import AGAIN_TEXT, answer_problems, stream_problems
import driver_test
import guest_table
import read_cases
import usb_serial_cases as cases_
import usb_serial_trace
from word_cases import PANEL_BYTES

KERNEL_META_PACKAGE = 'linux-image-amd64'
# The host controller and the adapter's driver; their dependencies
# (usbcore, usb-common, usbserial) come with them.
MODULES = ('xhci_pci', 'ftdi_sio')
# driver, id, bus, chardev
ADAPTER = ['usb-serial', 'ftdi', 'xhci.0', driver_test.FAR_CHARDEV]
DEVICE_WAIT_S = 30
# The guest's word for the host to unplug the adapter a second later,
# while the guest's read waits.
SAY_UNPLUG_SOON = 'unplug in a second'
UNPLUG_DELAY_S = 1

INIT = guest_table.INIT_HEAD + """mkdir -p /tmp/lock
for module in $(cat /modules/load.order); do insmod /modules/$module.ko; done
i=0
while [ ! -e /dev/ttyUSB0 ] && [ $i -lt %(wait)d ]; do sleep 0.1; i=$((i + 1)); done
# No udev here: the by-id name udev would give, from the adapter's strings.
usb=/sys/class/tty/ttyUSB0/device/../..
name=$(echo "usb-$(cat $usb/manufacturer)_$(cat $usb/product)_$(cat $usb/serial)-if00-port0" | tr ' ' _)
mkdir -p /dev/serial/by-id
ln -s ../../ttyUSB0 /dev/serial/by-id/$name
# A line unlike the defaults, so that ComOpen's must show.
stty -F /dev/ttyUSB0 2400 cs7 parenb -parodd cstopb -crtscts
""" % {'wait': DEVICE_WAIT_S * 10} + guest_table.run_guest_lines(
    'SERIAL_COM1=/dev/ttyUSB0 SERIAL_COM2=/dev/serial/by-id/$name SERIAL_LOCK_DIR=/tmp/lock '
    'GUEST_MARK_TTY=ttyS0') + """poweroff -f
"""


class Plugger:
    """Unplugs and plugs in the adapter when the guest asks on its console,
    and notes how long the monitor took."""

    def __init__(self):
        self.log = []

    def __call__(self, line, monitor):
        driver, device_id, bus, chardev = ADAPTER
        if line == SAY_UNPLUG_SOON:
            time.sleep(UNPLUG_DELAY_S)
        started = time.monotonic()
        if line in (cases_.SAY_UNPLUG, SAY_UNPLUG_SOON):
            monitor.execute('device_del', id=device_id)
            monitor.wait_event('DEVICE_DELETED')
        elif line == cases_.SAY_PLUG_IN:
            monitor.execute('device_add', driver=driver, id=device_id, bus=bus, chardev=chardev)
        else:
            return
        self.log.append(f'{line}: done by the monitor in {time.monotonic() - started:.2f} s')


def check_case(case, answers, segment):
    """Problems found with one case; empty when it passed."""
    problems = answer_problems(case.steps, case.results, answers)
    if segment is None:
        return problems + ['no trace of this case']
    if case.refused and segment.requests:
        problems.append(f'a refused word sent {segment.requests} line request(s) to the chip')
    chip = case.chip
    if chip is None:
        return problems
    if segment.speed is None or abs(segment.speed - chip.speed) >= 1:
        problems.append(f'chip runs {segment.speed} baud, expected {chip.speed:.1f}')
    if segment.data != chip.data:
        problems.append(f'line properties 0x{segment.data or 0:04x}, expected 0x{chip.data:04x}')
    if segment.modem != chip.modem:
        problems.append(f'modem lines 0x{segment.modem:x}, expected 0x{chip.modem:x}')
    if segment.flow != chip.flow:
        problems.append(f'flow control {segment.flow}, expected {chip.flow}')
    if chip.flow == cases_.FLOW_XON_XOFF and segment.xon_xoff != cases_.XON_XOFF_CHARACTERS:
        problems.append(f'XON/XOFF characters {segment.xon_xoff}, '
                        f'expected {cases_.XON_XOFF_CHARACTERS}')
    return problems


def seen_text(segment):
    if segment is None:
        return 'nothing seen'
    modem = '+'.join(n for n, bit in (('DTR', cases_.MODEM_DTR), ('RTS', cases_.MODEM_RTS))
                     if segment.modem & bit)
    refused = f'  emulator refuses {"/".join(segment.unsupported)}' if segment.unsupported else ''
    return (f'{segment.speed} baud  data 0x{segment.data or 0:04x}  {modem or "-":7}  '
            f'flow {segment.flow}  ({segment.requests} requests){refused}')


def run(arguments):
    started = time.monotonic()
    cases = cases_.cases()
    reads = read_cases.cases(unplug=(('say', SAY_UNPLUG_SOON), cases_.DEVICE))
    driver, device_id, bus, chardev = ADAPTER
    plugger = Plugger()
    booted = driver_test.boot_table(
        arguments, cases + reads, INIT,
        lambda option: ['-device', 'qemu-xhci,id=xhci', '-chardev', option,
                        '-device', f'{driver},id={device_id},bus={bus},chardev={chardev}'],
        ['usb_serial_*', 'serial_write'], KERNEL_META_PACKAGE, MODULES, on_console=plugger)
    for line in plugger.log:
        print(line)
    segments, failed = driver_test.by_mark(usb_serial_trace.segments(booted.trace))
    failed += booted.failed
    for number, case in enumerate(cases, start=1):
        segment = segments.get(number)
        answers = booted.results.get(number, [])
        shown = [f'{result} ({ms} ms)' if ms > 1 else str(result) for result, ms in answers]
        failed += driver_test.report(check_case(case, answers, segment),
                                     f'{number:2} {case.name:52} -> {", ".join(shown):24} '
                                     f'{seen_text(segment)}')
    failed += driver_test.check_reads(reads, len(cases) + 1, booted.results, booted.reads)
    asked = read_cases.asked(reads)
    before_requests = booted.far_end[:len(booted.far_end) - len(asked)]
    problems, between = stream_problems(before_requests, 'far end')
    if not booted.far_end.endswith(asked):
        problems.append(f'far end ends {booted.far_end[-40:]!r}, expected the requests {asked!r}')
    failed += driver_test.report(problems, f'   far end: {PANEL_BYTES!r}, {between} bytes '
                                           f'written while unplugging, {AGAIN_TEXT!r}, '
                                           f'{len(asked)} bytes of requests')
    return driver_test.finish(failed, booted, started, arguments.work)


if __name__ == '__main__':
    sys.exit(driver_test.main(__doc__, run))
