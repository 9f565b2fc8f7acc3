; The resident part of a disk loader on tape: routines that zxreel loads as
; one block before the loader, at an address the trace found free. A loader
; that only reads sectors gets read_next and make_room (the bytes up to
; serve); one that calls more of TR-DOS gets all of them and, behind them,
; the table of catalogue entries its trace used. Every reference in
; read_next and make_room is relative or into the ROM, so the same bytes run
; wherever they are put; serve reaches read_next and the table through the
; slots named slot_..., whose address word (the 2 bytes behind the label)
; zxreel writes for the place the block goes. zxreel reads the offsets of the
; entries and slots from the labels below (the build checks them against
; this source).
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

; serve stands in for #3D13 as a whole, for loaders that call more of
; TR-DOS than read sectors; C says what is asked, as TR-DOS has it:
;   #05  read sectors: read_next;
;   #0E  load a file (A = 0: to the address in the descriptor at 23773;
;        A = 3 or #FF: to HL): the next entry of the tape; a verify (23801
;        not 0) has nothing to compare with and changes no memory;
;   #13  16 bytes from HL to the descriptor at 23773; #14 from it to HL;
;   #0A  find the file named in the descriptor: C its number, #FF for none,
;        the first (23814) characters compared (1 to 9; others as 9);
;   #08  catalogue entry A into the descriptor;
;   #00, #01, #18: set the drive up: nothing to do without one.
; The table: for each entry, its number and its 16 bytes, in catalogue order;
; #FF behind the last. Every register but C (#0A) is kept, the flags too (but
; for #05, which is read_next's); the ROM's tape loader changes AF'.
;
; make_room_dos is make_room for such a loader: the room it makes holds
; TR-DOS's variables as the disk system leaves them for the loader (zeros,
; and 9 characters for find to compare).

DESC       equ 23773       ; the descriptor TR-DOS works on: name, type, start, length, ...
DESC_START equ 23782       ; its start address
COMPARED   equ 23814       ; how many characters find compares
VERIFY     equ 23801       ; 0: load; else verify
DELETED    equ 1           ; the first byte of a deleted entry's name
END_MARK   equ 0xFF        ; behind the table's last entry

serve:
        push af
        ld a,c
        cp 0x05
        jr z,serve_read
        cp 0x0E
        jr z,serve_load
        cp 0x13
        jr z,serve_in
        cp 0x14
        jr z,serve_out
        cp 0x0A
        jr z,serve_find
        cp 0x08
        jr z,serve_entry
        pop af              ; #00, #01, #18
        ret
serve_read:
        pop af
slot_read_next:
        jp 0

serve_load:
        pop af
        push af
        push hl
        push de
        push bc
        ld b,a
        ld a,(VERIFY)
        or a
        jr nz,serve_done
        or b
        jr nz,load_at_hl
        ld hl,(DESC_START)
load_at_hl:
        ld b,0              ; no sectors: read_next leaves HL where it was
slot_read_next_load:
        call 0
        jr serve_done

serve_in:                   ; AF is on the stack from serve
        push hl
        push de
        push bc
        ld de,DESC
        jr copy_descriptor
serve_out:
        push hl
        push de
        push bc
        ex de,hl
        ld hl,DESC
copy_descriptor:
        ld bc,16
        ldir
        jr serve_done

serve_entry:
        pop af
        push af
        push hl
        push de
        push bc
        ld c,a
slot_table_entry:
        ld hl,0
entry_next:
        ld a,(hl)
        cp END_MARK
        jr z,serve_done     ; not in the table: the descriptor stays
        inc hl
        cp c
        jr z,entry_found
        ld de,16
        add hl,de
        jr entry_next
entry_found:
        ld de,DESC
        ld bc,16
        ldir
serve_done:
        pop bc
        pop de
        pop hl
        pop af
        ret

serve_find:
        push hl
        push de
        push bc
slot_table_find:
        ld hl,0
find_next:
        ld a,(hl)
        cp END_MARK
        jr z,find_done      ; A = #FF: none
        ld c,a
        inc hl
        push hl
        ld a,(hl)
        cp DELETED
        jr z,find_differs
        ld a,(COMPARED)
        dec a
        cp 9
        jr c,find_count
        ld a,8
find_count:
        inc a
        ld b,a
        ld de,DESC
find_char:
        ld a,(de)
        cp (hl)
        jr nz,find_differs
        inc hl
        inc de
        djnz find_char
        pop hl
        ld a,c
        jr find_done
find_differs:
        pop hl
        ld de,16
        add hl,de
        jr find_next
find_done:
        pop bc
        ld c,a
        pop de
        pop hl
        pop af
        ret

make_room_dos:
        ld hl,(PROG)
        push hl
        dec hl
        ld bc,112
        call MAKE_ROOM
        pop hl              ; the room's first byte
        ld d,h
        ld e,l
        inc de
        ld bc,111
        ld (hl),0
        ldir
        ld a,9
        ld (COMPARED),a
        ret

end_of_code:
