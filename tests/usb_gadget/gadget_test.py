#!/usr/bin/env python3
"""The serial library against Linux's cdc_acm, cp210x, ch341 and pl2303
drivers, each talking to a chip played at the USB request level.

Boots one guest with dummy_hcd, libcomposite and FunctionFS; for each
chip, a configfs gadget takes the chip's identity, our chip program
(gadget_chip.cpp) answers on ep0 and logs every control request and every
bulk OUT byte, and the guest program runs the case table on the driver's
tty, unplugging the gadget (unbinding it) while writing and plugging it
in again. Checks each case's answers and what the chip was told, decoded
with the chip's own encoding (gadget_chips.py). Then ComRead on each:
bytes the chip sends back on bulk IN when asked, at several framings,
with XON/XOFF on and off, and bytes flagged with a parity or framing
error or a break as the chip reports them (read_cases.py), and the
gadget unbound during a blocked read. An FT232 played the same way (the
emulated one cannot flag a byte) runs these reads only. Fails, never
skips, when qemu or the kernel cannot be had."""

import os
import sys
import time

from adapter_table import AGAIN_TEXT, answer_problems, stream_problems
import driver_test
import gadget_cases
import gadget_chips
import guest_table
import guest_vm
from linux_line import modem_lines, rate_close
import read_cases
from word_cases import PANEL_BYTES

KERNEL_META_PACKAGE = 'linux-image-amd64'
MODULES = ('dummy_hcd', 'libcomposite', 'usb_f_fs', 'cdc_acm', 'cp210x', 'ch341', 'pl2303',
           'ftdi_sio')

FAMILY_START, CHIP_LOG, FAMILY_END = '--- family %s ---', '--- chip log ---', '--- family end ---'

INIT = guest_table.INIT_HEAD + r"""mkdir -p /tmp/lock /dev/ffs /dev/serial/by-id
for module in $(cat /modules/load.order); do insmod /modules/$module.ko; done
mount -t configfs none /sys/kernel/config
export UDC=$(ls /sys/class/udc | head -n 1)
export GADGET=/sys/kernel/config/usb_gadget/chip
wait_for() { i=0; while [ ! -e $1 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done; }
while read family vendor product device class tty; do
  mkdir -p $GADGET/strings/0x409 $GADGET/configs/c.1 $GADGET/functions/ffs.chip
  echo $vendor > $GADGET/idVendor; echo $product > $GADGET/idProduct
  echo $device > $GADGET/bcdDevice; echo $class > $GADGET/bDeviceClass
  echo Maker > $GADGET/strings/0x409/manufacturer
  echo $family > $GADGET/strings/0x409/product
  echo 0001 > $GADGET/strings/0x409/serialnumber
  ln -s $GADGET/functions/ffs.chip $GADGET/configs/c.1/
  mount -t functionfs chip /dev/ffs
  /gadget_chip $family /dev/ffs /tmp/$family.log &
  chip=$!
  # ep2: the FT232 has two endpoints, the others three.
  wait_for /dev/ffs/ep2
  echo $UDC > $GADGET/UDC
  wait_for /dev/$tty
  # No udev here: the by-id name udev would give.
  name=usb-Maker_${family}_0001-if00
  [ $tty = ttyACM0 ] || name=$name-port0
  ln -sf ../../$tty /dev/serial/by-id/$name
  # A line unlike the defaults, so that ComOpen's must show.
  stty -F /dev/$tty 2400 cs7 parenb -parodd cstopb -crtscts
  SERIAL_COM1=/dev/$tty SERIAL_COM2=/dev/serial/by-id/$name SERIAL_LOCK_DIR=/tmp/lock \
    GUEST_MARK_TTY=ttyS0 GUEST_MARK_FILE=/tmp/$family.log \
    /guest_steps /steps.$family > /tmp/out 2>&1
  echo "guest exit $?" >> /tmp/out
  echo > $GADGET/UDC 2> /dev/null
  kill $chip; wait $chip
  umount /dev/ffs
  rm $GADGET/configs/c.1/ffs.chip
  rmdir $GADGET/functions/ffs.chip $GADGET/configs/c.1 $GADGET/strings/0x409 $GADGET
  rm -f /dev/serial/by-id/$name
  echo "%(start)s"
  echo "%(output_start)s"; cat /tmp/out; echo "%(output_end)s"
  echo "%(chip_log)s"; cat /tmp/$family.log
  echo "%(end)s"
done < /chips
poweroff -f
""" % {'start': FAMILY_START % '$family', 'output_start': guest_table.GUEST_OUTPUT_START,
       'output_end': guest_table.GUEST_OUTPUT_END, 'chip_log': CHIP_LOG, 'end': FAMILY_END}


# Every chip played: the four with the case table, then the FT232 for
# ComRead's cases only.
PLAYED = gadget_chips.CHIPS + (gadget_chips.FT232,)


def chips_text():
    return ''.join(f'{chip.family} 0x{chip.vendor:04x} 0x{chip.product:04x} 0x{chip.device:04x} '
                   f'0x{chip.device_class:02x} {chip.tty}\n' for chip in PLAYED)


def read_table(chip):
    return read_cases.cases('PFB', chip.driver.marks,
                            (('run', gadget_cases.UNPLUG), f'/dev/{chip.tty}'))


def sections(console):
    """{family: (guest output, chip log)} from the console."""
    found = {}
    family = part = None
    for line in console.splitlines():
        line = line.rstrip('\r')
        if line.startswith(FAMILY_START[:10]) and line.endswith('---') and family is None:
            family, part = line.split()[2], 'output'
            found[family] = ['', '']
        elif line == CHIP_LOG:
            part = 'log'
        elif line == FAMILY_END:
            family = None
        elif family is not None:
            found[family][0 if part == 'output' else 1] += line + '\n'
    return found


def told_text(told):
    if told is None:
        return 'nothing told'
    rate = f'{told.rate:.0f}' if told.rate is not None else '?'
    lines = '+'.join(n for n, up in (('DTR', told.dtr), ('RTS', told.rts)) if up) or '-'
    flow = ' CTS flow' if told.cts_flow else ''
    return (f'{rate} {told.data}{(told.parity or "?")[0].upper()}{told.stop} {lines}{flow}  '
            f'({told.requests} requests)')


def check_case(case, answers, told):
    problems = answer_problems(case.steps, case.results, answers)
    line = case.line
    if line is None:
        return problems
    if told is None:
        return problems + ['no log of this case']
    if case.refused and told.requests:
        problems.append(f'a refused word sent {told.requests} request(s) to the chip')
    if not rate_close(line.rate, told.rate):
        problems.append(f'chip runs {told.rate} baud, expected {line.rate}')
    wanted = (line.data, line.parity, line.stop, *modem_lines(line, case.open), line.cts)
    if told.line() != wanted:
        problems.append(f'chip told {told.line()}, expected {wanted} '
                        '(data, parity, stop, DTR, RTS, CTS flow)')
    return problems


def guest_answers(output):
    """The guest program's answers to a family's steps, the bytes its reads
    received, and 1 when it did not end well."""
    console = f'{guest_table.GUEST_OUTPUT_START}\n{output}{guest_table.GUEST_OUTPUT_END}\n'
    results, exit_line = guest_table.guest_results(console)
    if exit_line == 'guest exit 0':
        return results, guest_table.guest_reads(console), 0
    print(f'FAIL guest program: {exit_line or "no exit line"}\n{output[-2000:]}')
    return results, guest_table.guest_reads(console), 1


def check_chip(chip, output, log):
    cases = gadget_cases.cases(chip)
    told, bulk, undecoded = gadget_chips.parse_log(log, chip)
    print(f'== {chip.family} ({chip.vendor:04x}:{chip.product:04x}) on /dev/{chip.tty}; '
          f'requests not decoded: {", ".join(undecoded) or "none"}')
    results, reads, failed = guest_answers(output)
    for number, case in enumerate(cases, start=1):
        answers = results.get(number, [])
        shown = ', '.join(str(result) for result, _ in answers)
        segment = told.get(number)
        failed += driver_test.report(check_case(case, answers, segment),
                                     f'{number:2} {case.name:58} -> {shown:12} '
                                     f'{told_text(segment)}')
    problems, between = stream_problems(bulk, 'bulk OUT')
    failed += driver_test.report(problems, f'   bulk OUT: {PANEL_BYTES!r}, {between} bytes '
                                           f'written while unplugging, '
                                           f'{AGAIN_TEXT!r}')
    return failed + driver_test.check_reads(read_table(chip), len(cases) + 1, results, reads)


def check_read_only(chip, output):
    print(f'== {chip.family} ({chip.vendor:04x}:{chip.product:04x}) on /dev/{chip.tty}, '
          'ComRead only')
    results, reads, failed = guest_answers(output)
    return failed + driver_test.check_reads(read_table(chip), 1, results, reads)


def run(arguments):
    started = time.monotonic()
    guest_vm.check_tools()
    image, modules, downloaded = guest_vm.kernel(arguments.kernel_cache, KERNEL_META_PACKAGE,
                                                 MODULES)
    print(f'kernel: {image}' + (' (downloaded now)' if downloaded else ' (cached)'))
    names = [os.path.basename(path) for path in modules]
    files = {'guest_steps': (arguments.guest,), 'gadget_chip': (arguments.chip,),
             'chips': chips_text(),
             'modules/load.order': ''.join(name[:-len('.ko')] + '\n' for name in names)}
    files.update({f'modules/{name}': (path,) for name, path in zip(names, modules)})
    for chip in gadget_chips.CHIPS:
        files[f'steps.{chip.family}'] = guest_table.steps_text(gadget_cases.cases(chip)
                                                               + read_table(chip))
    files[f'steps.{gadget_chips.FT232.family}'] = guest_table.steps_text(
        read_table(gadget_chips.FT232))
    os.makedirs(arguments.work, exist_ok=True)
    archive = guest_vm.initramfs(arguments.work, INIT, files)
    booted = time.monotonic()
    console, _ = guest_vm.boot(arguments.work, image, archive, ['-smp', '2'], [])
    seconds = time.monotonic() - booted
    found = sections(console)
    failed = 0
    for chip in PLAYED:
        if chip.family not in found:
            print(f'FAIL {chip.family}: the guest reported nothing\n{console[-3000:]}')
            failed += 1
        elif chip is gadget_chips.FT232:
            failed += check_read_only(chip, found[chip.family][0])
        else:
            failed += check_chip(chip, *found[chip.family])
    print(f'guest boot and tables: {seconds:.1f} s; whole test: '
          f'{time.monotonic() - started:.1f} s')
    if failed:
        print(f'{failed} check(s) failed; console in {arguments.work}')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(driver_test.main(__doc__, run, extra=[('--chip', 'the statically linked chip program')]))
