"""prtdiag: the system configuration listing; a virtual guest shows its VMware display."""


def run(ctx):
    if ctx.args and ctx.args != ["-v"]:
        return ctx.not_simulated()
    guest = bool(ctx.profile().get("virtual_guest"))
    system = "VMware, Inc. VMware Virtual Platform" if guest else "Simulated Systems SIM-X86"
    onboard = "VMware SVGA II" if guest else "Onboard video controller"
    ctx.out("System Configuration: %s\n"
            "BIOS Configuration: Simulated BIOS 6.00 07/02/2015\n\n"
            "==== Processor Sockets ====================================\n\n"
            "Version                          Location Tag\n"
            "-------------------------------- --------------------------\n"
            "x86 CPU                          CPU socket #0\n\n"
            "==== Memory Device Sockets ================================\n\n"
            "Type        Status Set Device Locator      Bank Locator\n"
            "----------- ------ --- ------------------- ----------------\n"
            "other       in use 0   RAM slot #0         RAM slot #0\n\n"
            "==== On-Board Devices =====================================\n"
            "%s\n\n"
            "==== Upper Level Devices =======================================\n"
            % (system, onboard))
    return 0
