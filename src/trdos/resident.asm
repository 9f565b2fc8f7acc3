; The resident part of a disk loader on tape: two routines that zxreel loads
; as one block before the loader, at an address the trace found free.
; Every reference in them is relative or into the ROM, so the same bytes run
; wherever they are put; zxreel reads the offsets of the two entries from
; the labels below (the build checks them against this source).
;
; read_next stands in for TR-DOS's "read sectors" (#3D13 with C = 5: B
; sectors from track D, sector E into HL): a tape plays forward only, so it
; loads the next entry of the tape, a header block and then the data it
; announces, into HL. It returns as TR-DOS does, with A = 0, HL past the
; data and DE the track and sector behind those read, and keeps BC, IX, IY
; and whether interrupts were on. A loading error
; stops with the ROM's report "R Tape loading error"; BREAK with report D.
;
; make_room inserts the 112 bytes that TR-DOS keeps in front of a BASIC
; program, so that a program loaded after it starts at 23867, where it
; started on the disk machine.

LD_BYTES   equ 0x0556      ; the ROM's tape loader: IX where, DE how many, A flag, carry set
MAKE_ROOM  equ 0x1655      ; the ROM's: BC bytes behind HL, every pointer past HL moved up
PROG       equ 23635
ERR_NR_R   equ 0x1A        ; report R

        org 0

read_next:
        ld a,i              ; P/V = IFF2: whether interrupts are on
        push af
        push hl
        push de
        push bc
        push ix
        push iy
        ld iy,0x5C3A        ; the ROM's loader and its interrupt expect IY here
        ld ix,-17
        add ix,sp
        ld sp,ix            ; the header is read onto the stack
        ld de,17
        xor a               ; flag 0: a header block
        scf
        call LD_BYTES
        jr nc,failed
        ld ix,0             ; the loader moved IX past the header
        add ix,sp
        ld e,(ix+11)        ; the data's length, from the header
        ld d,(ix+12)
        ld ix,17
        add ix,sp
        ld sp,ix            ; the header is dropped
        ld l,(ix+8)         ; the caller's HL, where the data goes
        ld h,(ix+9)
        push hl
        pop ix
        ld a,0xFF           ; flag 0xFF: a data block
        scf
        call LD_BYTES
        jr nc,failed
        pop iy
        pop ix
        pop bc
        pop de
        pop hl
        push bc             ; HL past the data: B sectors on
        ld c,0
        add hl,bc
        ex de,hl            ; DE: B sectors behind track D, sector E
        ld a,l
        ld l,h
        ld h,0
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl           ; the track's first sector
        ld c,a
        ld b,0
        add hl,bc           ; and the sector
        pop bc
        push bc
        ld c,b
        ld b,0
        add hl,bc           ; past the sectors read
        ld a,l
        and 15
        add hl,hl
        add hl,hl
        add hl,hl
        add hl,hl
        ld l,a              ; H: the track, L: the sector
        ex de,hl
        pop bc
        ex (sp),hl          ; L: the flags of LD A,I
        di
        bit 2,l
        pop hl
        ld a,0
        ret z               ; interrupts were off: they stay off
        ei
        ret
failed:
        ld iy,0x5C3A
        rst 8
        db ERR_NR_R

make_room:
        ld hl,(PROG)
        dec hl              ; the end-marker of the channels
        ld bc,112
        jp MAKE_ROOM

end_of_code:
