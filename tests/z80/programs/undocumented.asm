; The undocumented Z80 behaviour programs rely on: IXH/IXL/IYH/IYL, SLL, the
; register copies of DDCB, flag bits 3 and 5 (BIT n,(HL) shows the address
; latch WZ, SCF/CCF show A, CP shows the operand), R counting fetches. Each
; case prints its registers (report.inc); ends through 0000h.
        org 100h
        jp main
        org 130h
cell:   db 81h                  ; 0130h
        include "report.inc"

main:   ld de,0
        ld ix,1234h
        ld a,ixh
        ld b,ixl
        inc ixl
        ld c,ixl
        push ix
        pop hl
        add a,ixl
        call report
        db 'IXHL$'

        ld b,81h
        sll b
        ld a,b
        call report
        db 'SLL$'

        ld ix,cell
        db 0DDh,0CBh,00h,02h    ; rlc (ix+0),d
        db 0DDh,0CBh,00h,3Bh    ; srl (ix+0),e
        db 0DDh,0CBh,00h,0FFh   ; set 7,(ix+0),a
        db 0DDh,0CBh,00h,85h    ; res 0,(ix+0),l
        call report
        db 'DDCB$'

        ld a,(2800h)            ; WZ := 2801h
        ld hl,cell
        bit 7,(hl)
        call report
        db 'BITHL$'

        ld hl,07FFh
        add hl,de               ; WZ := 0800h
        ld hl,cell
        bit 0,(hl)
        call report
        db 'BITWZ$'

        ld b,28h
        bit 0,b
        call report
        db 'BITR$'

        ld a,28h
        scf
        ld a,08h
        ccf
        call report
        db 'SCFCCF$'

        ld a,0FFh
        cp 28h
        call report
        db 'CPXY$'

        ld iy,0ABCDh
        ld a,iyl
        ld iyh,a
        push iy
        pop de
        call report
        db 'IYHL$'

        ld a,0
        ld r,a
        nop
        nop
        ld a,r
        call report
        db 'LDAR$'
        jp 0
