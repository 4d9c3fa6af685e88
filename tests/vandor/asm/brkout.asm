; Waits for a key with the BIOS console status, then prints a star with BDOS
; function 2 and halts. A Ctrl-C seen by the status poll ends the program at
; the print instead.
        org     100h
const   equ     0F206h
bdos    equ     0005h
conout  equ     2

poll:   call    const
        or      a
        jp      z,poll
        ld      e,'*'
        ld      c,conout
        call    bdos
        halt
